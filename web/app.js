// Wires the touchpad page together: fingers on the pad and the button strip, the settings
// panel, the connection and its status line.
import { GestureReader } from './gestures.js';
import { Link } from './link.js';
import { Outbox } from './outbox.js';
import { DEFAULTS, loadSettings, saveSettings, serverUrl, statusUrl, withKey } from './settings.js';

const $ = (id) => document.getElementById(id);
const pad = $('pad');
const statusLine = $('status');
const statusText = $('status-text');
const statusHost = $('status-host');
const rttText = $('rtt');
const panel = $('settings');
const settingsButton = $('settings-button');

const settings = loadSettings();
const override = new URLSearchParams(window.location.search).get('server');
// The access key comes in the page address's fragment, which the browser never sends anywhere.
const key = new URLSearchParams(window.location.hash.slice(1)).get('key') || '';

const REFUSED_TEXT = 'refused: missing or wrong key / origin not allowed';

function currentUrl() {
    return withKey(serverUrl(override || settings.server), key);
}

// What the desktop says about itself; null when it cannot be asked (another site's page, a
// desktop that is away).
async function desktopStatus() {
    const url = statusUrl(link.url);
    if (!url)
        return null;
    try {
        const response = await fetch(url, { cache: 'no-store' });
        return response.ok ? await response.json() : null;
    } catch {
        return null;
    }
}

function hostOf(url) {
    return url.replace(/^wss?:\/\//i, '').replace(/\/.*$/, '');
}

let countdown = 0;

function showState(name, retryMs) {
    clearInterval(countdown);
    countdown = 0;
    statusLine.dataset.state = name;
    statusHost.textContent = hostOf(link.url);
    if (name === 'open') {
        statusText.textContent = 'Connected';
        keepScreenOn();
        warnWithoutInput();
    } else if (name === 'connecting') {
        statusText.textContent = 'Connecting…';
    } else if (name === 'refused') {
        statusText.textContent = REFUSED_TEXT;
        statusHost.textContent = `${hostOf(link.url)} · tap to try again`;
        rttText.textContent = '';
    } else {
        const retryAt = performance.now() + retryMs;
        const tick = () => {
            const left = Math.max(1, Math.ceil((retryAt - performance.now()) / 1000));
            statusText.textContent = `Offline, retrying in ${left} s`;
        };
        tick();
        countdown = setInterval(tick, 250);
        rttText.textContent = '';
    }
}

// A desktop without an input backend accepts the page but moves nothing: say so instead of a
// plain "Connected".
async function warnWithoutInput() {
    const status = await desktopStatus();
    if (status?.input === 'none' && statusLine.dataset.state === 'open') {
        statusLine.dataset.state = 'no-input';
        statusText.textContent = 'Connected, but the desktop has no input: nothing will move';
    }
}

function showRtt(ms) {
    rttText.textContent = `${Math.round(ms)} ms`;
}

const link = new Link(currentUrl(), {
    state: showState,
    rtt: showRtt,
    open: () => outbox.reopened(),
    refused: async () => (await desktopStatus())?.key_accepted === false,
});

statusLine.addEventListener('click', () => {
    if (statusLine.dataset.state === 'refused')
        link.resume();
});
const outbox = new Outbox(link);

const gestures = new GestureReader({
    move: (dx, dy) => outbox.move(dx * settings.sensitivity, dy * settings.sensitivity),
    // The wheel turns up (positive) to show what lies above: with natural scrolling that is
    // what fingers moving down do, and fingers moving left show what lies to the right.
    scroll: (dx, dy) => {
        const sign = settings.naturalScroll ? 1 : -1;
        outbox.scroll(-dx * sign * settings.scrollSpeed, dy * sign * settings.scrollSpeed);
    },
    zoom: (steps) => outbox.zoom(steps * 120),
    click: (letter) => outbox.click(letter),
    press: (letter) => {
        navigator.vibrate?.(15);
        outbox.press(letter);
    },
    release: (letter) => outbox.release(letter),
    mode: (mode) => {
        pad.dataset.mode = mode;
        if (mode === 'idle')
            outbox.strokeEnded();
    },
});

function points(touches) {
    return Array.from(touches, (t) => ({ id: t.identifier, x: t.clientX, y: t.clientY }));
}

function ids(touches) {
    return Array.from(touches, (t) => t.identifier);
}

const capture = { passive: false };
pad.addEventListener('touchstart', (e) => {
    e.preventDefault();
    gestures.down(points(e.changedTouches), e.timeStamp);
}, capture);
pad.addEventListener('touchmove', (e) => {
    e.preventDefault();
    gestures.moved(points(e.changedTouches));
}, capture);
pad.addEventListener('touchend', (e) => {
    e.preventDefault();
    gestures.up(ids(e.changedTouches), false, e.timeStamp);
}, capture);
pad.addEventListener('touchcancel', (e) => gestures.up(ids(e.changedTouches), true, e.timeStamp), capture);

// The strip's buttons are held like a mouse's: down while touched.
for (const button of document.querySelectorAll('[data-button]')) {
    const letter = button.dataset.button;
    let fingers = 0;
    const lift = (e) => {
        e.preventDefault();
        fingers = Math.max(0, fingers - e.changedTouches.length);
        if (fingers === 0) {
            button.classList.remove('held');
            outbox.release(letter);
        }
    };
    button.addEventListener('touchstart', (e) => {
        e.preventDefault();
        if (fingers === 0) {
            button.classList.add('held');
            outbox.press(letter);
        }
        fingers += e.changedTouches.length;
    }, capture);
    button.addEventListener('touchend', lift, capture);
    button.addEventListener('touchcancel', lift, capture);
}

// Settings panel.
const fields = {
    sensitivity: $('sensitivity'),
    scrollSpeed: $('scroll-speed'),
    naturalScroll: $('natural-scroll'),
    server: $('server'),
};

function showSettings() {
    fields.sensitivity.value = settings.sensitivity;
    fields.scrollSpeed.value = settings.scrollSpeed;
    fields.naturalScroll.checked = settings.naturalScroll;
    fields.server.value = settings.server;
    fields.server.placeholder = hostOf(serverUrl(''));
    fields.server.disabled = Boolean(override);
    $('server-note').hidden = !override;
    $('sensitivity-value').textContent = `${settings.sensitivity}×`;
    $('scroll-speed-value').textContent = `${settings.scrollSpeed}×`;
}

function readSettings() {
    settings.sensitivity = Number(fields.sensitivity.value) || DEFAULTS.sensitivity;
    settings.scrollSpeed = Number(fields.scrollSpeed.value) || DEFAULTS.scrollSpeed;
    settings.naturalScroll = fields.naturalScroll.checked;
    const server = fields.server.value.trim();
    const moved = server !== settings.server;
    settings.server = server;
    saveSettings(settings);
    showSettings();
    if (moved && !override)
        link.retarget(currentUrl());
}

for (const field of [fields.sensitivity, fields.scrollSpeed, fields.naturalScroll])
    field.addEventListener('input', readSettings);
fields.server.addEventListener('change', readSettings);

function openSettings(open) {
    panel.hidden = !open;
    settingsButton.setAttribute('aria-expanded', String(open));
    if (open)
        showSettings();
}
settingsButton.addEventListener('click', () => openSettings(panel.hidden));
$('settings-close').addEventListener('click', () => openSettings(false));
panel.addEventListener('click', (e) => {
    if (e.target === panel)
        openSettings(false);
});
$('settings-reset').addEventListener('click', () => {
    Object.assign(settings, DEFAULTS);
    saveSettings(settings);
    showSettings();
    if (!override)
        link.retarget(currentUrl());
});

// Keep the handheld's screen on while it drives the desktop (where the browser allows it).
let wakeLock = null;
async function keepScreenOn() {
    if (wakeLock || document.visibilityState !== 'visible' || !navigator.wakeLock)
        return;
    try {
        wakeLock = await navigator.wakeLock.request('screen');
        wakeLock.addEventListener('release', () => {
            wakeLock = null;
        });
    } catch {
        wakeLock = null;
    }
}

document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') {
        link.hurry();
        if (link.isOpen())
            keepScreenOn();
    }
});
window.addEventListener('online', () => link.hurry());

showSettings();
link.start();
