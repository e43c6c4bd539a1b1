// The user's settings, kept in the browser's local storage, and the address of the desktop.

export const DEFAULTS = Object.freeze({
    // Desktop pixels per CSS pixel of finger travel.
    sensitivity: 2,
    // Wheel units (120 to a notch) per CSS pixel of two-finger travel.
    scrollSpeed: 3,
    // Content follows the fingers, as on a phone.
    naturalScroll: true,
    // host[:port] or a ws:// or wss:// URL; empty: the host this page came from.
    server: '',
});

const DESKTOP_PORT = 81;
const STORAGE_KEY = 'kinetrope.touchpad';

function storage() {
    try {
        return window.localStorage;
    } catch {
        return null;
    }
}

export function loadSettings() {
    const settings = { ...DEFAULTS };
    try {
        const saved = JSON.parse(storage()?.getItem(STORAGE_KEY) || '{}');
        for (const key of Object.keys(DEFAULTS)) {
            if (typeof saved[key] === typeof DEFAULTS[key])
                settings[key] = saved[key];
        }
    } catch {
        // Unreadable settings are replaced by the defaults.
    }
    return settings;
}

export function saveSettings(settings) {
    try {
        storage()?.setItem(STORAGE_KEY, JSON.stringify(settings));
    } catch {
        // Private browsing may refuse to store; the settings then last for this visit.
    }
}

// The WebSocket URL for an address typed by the user or given as ?server=, or, when it is
// empty, port 81 of the host this page was served from. A page that came over https needs wss.
export function serverUrl(address, page = window.location) {
    const secure = page.protocol === 'https:';
    const text = (address || '').trim();
    if (/^wss?:\/\//i.test(text))
        return text;
    const scheme = secure ? 'wss' : 'ws';
    if (text === '')
        return `${scheme}://${page.hostname || 'localhost'}:${DESKTOP_PORT}/`;
    const withPort = /^(\[[^\]]*\]|[^:/[\]]+):\d+(\/.*)?$/.test(text);
    const [host, ...path] = text.split('/');
    const hostPort = withPort ? host : `${host}:${DESKTOP_PORT}`;
    return `${scheme}://${hostPort}/${path.join('/')}`;
}

// The WebSocket URL carrying the access key (from the page address's #key=), when there is one.
export function withKey(url, key) {
    if (!key)
        return url;
    try {
        const target = new URL(url);
        target.searchParams.set('key', key);
        return target.href;
    } catch {
        return url;
    }
}

// Where the desktop behind a WebSocket URL tells its status: same host and port, over http(s),
// with the same key.
export function statusUrl(url) {
    try {
        const socket = new URL(url);
        const status = new URL(`${socket.protocol === 'wss:' ? 'https' : 'http'}://${socket.host}/status`);
        const key = socket.searchParams.get('key');
        if (key)
            status.searchParams.set('key', key);
        return status.href;
    } catch {
        return null;
    }
}
