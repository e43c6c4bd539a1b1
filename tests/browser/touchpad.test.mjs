// The touchpad page in a real browser, driving the real kinetrope on a real X server: touches go
// in through Chromium's touch emulation, and what reaches the desktop is read from outside the
// program (the X pointer position and the button events a window receives).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
    BUTTON1_MASK, CONTROL_MASK, EventLog, Fingers, Kinetrope, PAGE_URL, killAll, launchBrowser,
    placePointer, pointer, startWebServer, startXvfb,
} from './harness.mjs';

const HOME = { x: 640, y: 400 };

let display;
let events;
let server;
let browser;

// The page as a phone shows it, with the frames it sends.
class Touchpad {
    static async open(context, prepare = async () => {}, query = '') {
        const page = await context.newPage();
        await prepare(page);
        const pad = new Touchpad(page, new Fingers(await context.newCDPSession(page)));
        await page.goto(PAGE_URL + query);
        await pad.connected();
        return pad;
    }

    constructor(page, fingers) {
        this.page = page;
        this.fingers = fingers;
        this.sent = [];
        page.on('websocket', (socket) => socket.on('framesent', (frame) => this.sent.push(frame.payload)));
    }

    connected() {
        return this.page.waitForSelector('#status[data-state="open"]');
    }

    async centre(selector) {
        const box = await this.page.locator(selector).boundingBox();
        return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    }

    // Sets a slider or a box in the settings panel as a user does.
    async set(id, value) {
        await this.page.tap('#settings-button');
        await this.page.locator(`#${id}`).evaluate((field, v) => {
            if (field.type === 'checkbox')
                field.checked = v;
            else
                field.value = String(v);
            field.dispatchEvent(new Event('input', { bubbles: true }));
        }, value);
        await this.page.tap('#settings-close');
    }

    // Presses and releases the strip's middle button. Everything the page sent before it has
    // reached the X server once its press arrives (one socket, one parser, one X connection).
    // Resolves with the events between the mark and that press, and the press itself.
    async fence(mark) {
        const at = await this.centre('[data-button="M"]');
        await this.fingers.tap([{ id: 90, ...at }]);
        const seen = await events.waitFor(mark, (list) => {
            const press = list.findLastIndex((e) => e.kind === 'press' && e.button === 2);
            const release = list.findLastIndex((e) => e.kind === 'release' && e.button === 2);
            return press >= 0 && release > press && { before: list.slice(0, press), fence: list[press] };
        }, 'the middle-button fence');
        await this.waitSent((sent) => sent.at(-1) === 'up M', 'the fence');
        assert.deepEqual(this.sent.slice(-2), ['down M', 'up M'], 'the fence is the last thing sent');
        return seen;
    }

    // The frames sent, once check(frames) holds; the browser reports them a little after the
    // page sends them.
    async waitSent(check, what) {
        for (let tries = 0; tries < 800; tries++) {
            if (check(this.sent))
                return this.sent;
            await new Promise((resolve) => setTimeout(resolve, 25));
        }
        throw new Error(`timed out waiting for ${what} to be sent; sent: ${JSON.stringify(this.sent.slice(-10))}`);
    }

    // The frames sent since a count, once there are at least n of them.
    async sentSince(count, n) {
        await this.waitSent((sent) => sent.length >= count + n, `${n} frame(s)`);
        return this.sent.slice(count);
    }

    close() {
        return this.page.close();
    }
}

function buttons(list) {
    return list.filter((e) => e.kind !== 'motion').map((e) => `${e.kind} ${e.button}`);
}

function clicks(button, count) {
    return Array.from({ length: count }, () => [`press ${button}`, `release ${button}`]).flat();
}

// The page tells a tap from a hold, and a swipe from a drag, by time. On a loaded machine the
// touches of one gesture can reach it further apart than a hand makes them; such an attempt
// shows nothing about the page and is made again.
const BRISK_MS = 300;
async function briskly(fingers, attempt) {
    for (let tries = 1; ; tries++) {
        const result = await attempt();
        if (fingers.slowest <= BRISK_MS || tries === 5)
            return result;
    }
}

before(async () => {
    const xvfb = await startXvfb();
    display = xvfb.display;
    events = await EventLog.start(display);
    server = new Kinetrope(display);
    await server.start();
    await startWebServer();
    browser = await launchBrowser();
});

after(async () => {
    await browser?.close();
    if (server?.child && server.child.exitCode === null)
        assert.equal(await server.stop(), 0);
    server?.cleanup();
    killAll();
});

describe('touchpad page against kinetrope on X', () => {
    let pad;
    before(async () => {
        pad = await Touchpad.open(browser.context);
    });

    test('a one-finger swipe moves the pointer by its travel times the pointer speed', async () => {
        const cases = [
            { speed: 2, by: { x: 100, y: 60 }, steps: 10, expect: { x: 200, y: 120 } },
            { speed: 1.25, by: { x: -80, y: -50 }, steps: 8, expect: { x: -100, y: -62 } },
            // 3 px steps at 1.5 are 4.5 px each: whole pixels go out, halves are carried.
            { speed: 1.5, by: { x: 15, y: 0 }, steps: 5, expect: { x: 22, y: 0 } },
        ];
        const at = await pad.centre('#pad');
        for (const c of cases) {
            await pad.set('sensitivity', c.speed);
            const { before: seen, fence } = await briskly(pad.fingers, async () => {
                await placePointer(display, HOME.x, HOME.y);
                const mark = events.mark();
                await pad.fingers.down([{ id: 1, ...at }]);
                await pad.fingers.glide([{ id: 1, from: at, by: c.by }], c.steps);
                await pad.fingers.lift();
                return pad.fence(mark);
            });
            const name = JSON.stringify(c);
            assert.deepEqual(buttons(seen), [], name);
            assert.deepEqual({ x: fence.x - HOME.x, y: fence.y - HOME.y }, c.expect, name);
            assert.deepEqual(await pointer(display), { x: HOME.x + c.expect.x, y: HOME.y + c.expect.y }, name);
        }
        await pad.set('sensitivity', 2);
    });

    test('a tap clicks: one finger left, two fingers right, three fingers middle', async () => {
        const at = await pad.centre('#pad');
        const cases = [
            { fingers: 1, button: 1 },
            { fingers: 2, button: 3 },
            { fingers: 3, button: 2 },
        ];
        for (const c of cases) {
            const { before: seen } = await briskly(pad.fingers, async () => {
                await placePointer(display, HOME.x, HOME.y);
                const mark = events.mark();
                await pad.fingers.tap(Array.from({ length: c.fingers }, (_, i) => ({ id: 10 + i, x: at.x - 60 + 50 * i, y: at.y })));
                return pad.fence(mark);
            });
            assert.deepEqual(buttons(seen), clicks(c.button, 1), `${c.fingers} finger(s)`);
            for (const e of seen)
                assert.deepEqual({ x: e.x, y: e.y }, HOME, 'a tap must not move the pointer');
        }
    });

    test('a two-finger drag turns the wheel by whole notches', async () => {
        const at = await pad.centre('#pad');
        // Scroll speed 3 turns 200 px of travel into 600 wheel units: five notches.
        const cases = [
            { natural: true, by: { x: 0, y: 200 }, button: 4 },
            { natural: true, by: { x: 0, y: -200 }, button: 5 },
            { natural: true, by: { x: -200, y: 0 }, button: 7 },
            { natural: false, by: { x: 0, y: 200 }, button: 5 },
        ];
        await pad.set('scroll-speed', 3);
        for (const c of cases) {
            await pad.set('natural-scroll', c.natural);
            await placePointer(display, HOME.x, HOME.y);
            const start = {
                x: at.x - c.by.x / 2,
                y: at.y - c.by.y / 2,
            };
            const fingers = [
                { id: 21, from: { x: start.x - 40, y: start.y - 20 }, by: c.by },
                { id: 22, from: { x: start.x + 40, y: start.y + 20 }, by: c.by },
            ];
            const sentBefore = pad.sent.length;
            const mark = events.mark();
            await pad.fingers.down(fingers.map((f) => ({ id: f.id, ...f.from })));
            await pad.fingers.glide(fingers, 20);
            await pad.fingers.lift();
            const { before: seen } = await pad.fence(mark);
            const name = JSON.stringify(c);
            assert.deepEqual(buttons(seen), clicks(c.button, 5), name);
            const frames = pad.sent.slice(sentBefore, -2);
            assert.ok(frames.every((f) => /^scroll -?\d+,-?\d+$/.test(f)), `${name}: ${frames}`);
            assert.deepEqual(await pointer(display), HOME, `${name}: scrolling must not move the pointer`);
        }
        await pad.set('natural-scroll', true);
    });

    test('a pinch turns the wheel with Ctrl held: apart to zoom in, together to zoom out', async () => {
        const at = await pad.centre('#pad');
        // 100 px to 250 px apart is 2.5 times the spread: four steps of 1.25 (4.1 of them).
        const cases = [
            { from: 100, to: 250, button: 4, units: 480 },
            { from: 250, to: 100, button: 5, units: -480 },
        ];
        for (const c of cases) {
            const half = (c.to - c.from) / 2;
            const fingers = [
                { id: 31, from: { x: at.x - c.from / 2, y: at.y }, by: { x: -half, y: 0 } },
                { id: 32, from: { x: at.x + c.from / 2, y: at.y }, by: { x: half, y: 0 } },
            ];
            const sentBefore = pad.sent.length;
            const mark = events.mark();
            await pad.fingers.down(fingers.map((f) => ({ id: f.id, ...f.from })));
            await pad.fingers.glide(fingers, 30);
            await pad.fingers.lift();
            const { before: seen, fence } = await pad.fence(mark);
            const name = JSON.stringify(c);
            assert.deepEqual(buttons(seen), clicks(c.button, 4), name);
            for (const e of seen)
                assert.equal(e.state & CONTROL_MASK, CONTROL_MASK, `${name}: Ctrl held for the wheel`);
            assert.equal(fence.state & CONTROL_MASK, 0, `${name}: Ctrl released after the zoom`);
            const frames = pad.sent.slice(sentBefore, -2);
            assert.ok(frames.every((f) => /^zoom -?\d+$/.test(f)), `${name}: ${frames}`);
            assert.equal(frames.reduce((sum, f) => sum + Number(f.slice(5)), 0), c.units, name);
        }
    });

    test('a finger held still, then moved, drags with the left button down until it lifts', async () => {
        await pad.set('sensitivity', 2);
        const at = await pad.centre('#pad');
        await placePointer(display, HOME.x, HOME.y);
        const mark = events.mark();
        await pad.fingers.down([{ id: 41, ...at }]);
        await pad.page.waitForSelector('#pad[data-mode="drag"]');
        await events.waitFor(mark, (list) => buttons(list).includes('press 1'), 'the drag to press the button');
        await pad.fingers.glide([{ id: 41, from: at, by: { x: 60, y: 30 } }], 6); 
        // Sensitivity 2: the pointer ends 120, 60 away, the button still held on the way.
        const end = { x: HOME.x + 120, y: HOME.y + 60 };
        const held = await events.waitFor(mark, (list) => {
            const last = list.findLastIndex((e) => e.kind === 'motion' && e.x === end.x && e.y === end.y);
            return last >= 0 && list.slice(0, last + 1);
        }, 'the dragged pointer at its end');
        assert.deepEqual(buttons(held), ['press 1'], 'the button stays down while the finger is on the pad');
        assert.ok(held.filter((e) => e.kind === 'motion').every((e) => e.state & BUTTON1_MASK));
        await pad.fingers.lift();
        const { before: seen, fence } = await pad.fence(mark);
        assert.deepEqual(buttons(seen), ['press 1', 'release 1']);
        assert.deepEqual({ x: seen.at(-1).x, y: seen.at(-1).y }, end, 'released where the drag ended');
        assert.equal(fence.state & BUTTON1_MASK, 0);
        assert.equal(await pad.page.locator('#pad').getAttribute('data-mode'), 'idle');
    });

    test('a strip button is held while touched, and a finger on the pad drags with it', async () => {
        const onPad = await pad.centre('#pad');
        const left = await pad.centre('[data-button="L"]');
        await pad.set('sensitivity', 2);
        await placePointer(display, HOME.x, HOME.y);
        const mark = events.mark();
        await pad.fingers.down([{ id: 51, ...left }]);
        await pad.fingers.down([{ id: 51, ...left }, { id: 52, ...onPad }]);
        await pad.fingers.glide([{ id: 51, from: left, by: { x: 0, y: 0 } }, { id: 52, from: onPad, by: { x: 0, y: 40 } }], 4);
        const end = { x: HOME.x, y: HOME.y + 80 };
        await events.waitFor(mark, (list) => list.some((e) => e.kind === 'motion' && e.y === end.y), 'the drag');
        await pad.fingers.lift([{ id: 51, ...left }]);
        await pad.fingers.lift();
        const { before: seen } = await pad.fence(mark);
        assert.deepEqual(buttons(seen), ['press 1', 'release 1']);
        assert.ok(seen.filter((e) => e.kind === 'motion').every((e) => e.state & BUTTON1_MASK));
    });

    test('the status line shows the round trip measured from the replies', async () => {
        await pad.fingers.tap([{ id: 61, ...(await pad.centre('#pad')) }]);
        await pad.page.waitForFunction(() => /^\d+ ms$/.test(document.getElementById('rtt').textContent));
        assert.equal(await pad.page.locator('#status-text').textContent(), 'Connected');
        assert.equal(await pad.page.locator('#status-host').textContent(), '127.0.0.1:81');
    });

    test('the page finds the desktop: port 81 of its own host, or the address it is given', async () => {
        const cases = [
            { address: '', page: 'http://10.1.2.3:8080/', url: 'ws://10.1.2.3:81/' },
            { address: '', page: 'https://desk.lan/', url: 'wss://desk.lan:81/' },
            { address: 'desk.lan', page: 'http://10.1.2.3:8080/', url: 'ws://desk.lan:81/' },
            { address: 'desk.lan:9001', page: 'https://10.1.2.3/', url: 'wss://desk.lan:9001/' },
            { address: '[fe80::1]', page: 'http://10.1.2.3/', url: 'ws://[fe80::1]:81/' },
            { address: '[fe80::1]:82', page: 'http://10.1.2.3/', url: 'ws://[fe80::1]:82/' },
            { address: ' wss://desk.lan:81/pen ', page: 'http://10.1.2.3/', url: 'wss://desk.lan:81/pen' },
            { address: '', page: 'http://[fe80::2]:8080/', url: 'ws://[fe80::2]:81/' },
        ];
        const urls = await pad.page.evaluate(async (list) => {
            const { serverUrl } = await import('./settings.js');
            return list.map((c) => {
                const page = new URL(c.page);
                return serverUrl(c.address, { protocol: page.protocol, hostname: page.hostname });
            });
        }, cases);
        assert.deepEqual(urls, cases.map((c) => c.url));

        // The key of the page address goes with the WebSocket; the status is asked of the same
        // desktop with the same key.
        const keyed = await pad.page.evaluate(async () => {
            const { statusUrl, withKey } = await import('./settings.js');
            return [withKey('ws://desk.lan:81/', 'k1'), withKey('wss://desk.lan:81/pen?x=1', 'k2'),
                withKey('ws://desk.lan:81/', ''), statusUrl('wss://desk.lan:81/?key=k3'),
                statusUrl('ws://[fe80::1]:82/pen'), statusUrl('not a url')];
        });
        assert.deepEqual(keyed, ['ws://desk.lan:81/?key=k1', 'wss://desk.lan:81/pen?x=1&key=k2',
            'ws://desk.lan:81/', 'https://desk.lan:81/status?key=k3', 'http://[fe80::1]:82/status', null]);

        // The page's own host with the port written out: kinetrope admits only pages of the host
        // the WebSocket goes to.
        const named = await Touchpad.open(browser.context, async () => {}, '?server=127.0.0.1:81');
        try {
            assert.equal(await named.page.locator('#status-host').textContent(), '127.0.0.1:81');
            await named.page.tap('#settings-button');
            assert.equal(await named.page.locator('#server').isDisabled(), true);
        } finally {
            await named.close();
            await pad.page.bringToFront();
        }
    });

    test('motion is gathered into one message per frame, whole units, the rest carried', async () => {
        // The clock belongs to the whole browser context: this page gets a browser of its own.
        const own = await launchBrowser();
        const paused = await Touchpad.open(own.context, (page) => page.clock.install());
        try {
            // From here on no timer and no animation frame runs unless the test lets the clock run.
            await paused.page.clock.pauseAt((await paused.page.evaluate(() => Date.now())) + 1000);
            await paused.set('sensitivity', 1.5);
            const at = await paused.centre('#pad');
            const sentBefore = paused.sent.length;
            await paused.fingers.down([{ id: 71, ...at }]);
            // 21 finger events of 1 px (the first 10 inside the tap allowance) while no frame runs.
            await paused.fingers.glide([{ id: 71, from: at, by: { x: 21, y: -21 } }], 21);
            assert.deepEqual(paused.sent.slice(sentBefore), [], 'nothing goes out between frames');
            await paused.page.clock.runFor(20);
            // All 21 px in one message: 31.5 at 1.5, the half kept back.
            assert.deepEqual(await paused.sentSince(sentBefore, 1), ['touchmove 31,-31']);
            await paused.fingers.glide([{ id: 71, from: { x: at.x + 21, y: at.y - 21 }, by: { x: 1, y: -1 } }], 1);
            await paused.page.clock.runFor(20);
            // 0.5 carried + 1.5: the half kept back completes a pixel.
            assert.deepEqual(await paused.sentSince(sentBefore, 2), ['touchmove 31,-31', 'touchmove 2,-2']);
            await paused.fingers.lift();
        } finally {
            await own.close();
        }
    });

    test('while the desktop is away the page sends nothing, then reconnects on its own', async () => {
        const at = await pad.centre('#pad');
        await pad.set('sensitivity', 2);
        assert.equal(await server.stop(), 0);
        await pad.page.waitForSelector('#status[data-state="waiting"]');
        await placePointer(display, HOME.x, HOME.y);
        const sentBefore = pad.sent.length;
        await pad.fingers.down([{ id: 81, ...at }]);
        await pad.fingers.glide([{ id: 81, from: at, by: { x: 50, y: 0 } }], 5);
        await pad.fingers.lift();
        await pad.fingers.tap([{ id: 82, ...at }]);
        assert.deepEqual(pad.sent.slice(sentBefore), []);

        await server.start();
        await pad.connected();
        const mark = events.mark();
        await pad.fingers.down([{ id: 83, ...at }]);
        await pad.fingers.glide([{ id: 83, from: at, by: { x: 0, y: 40 } }], 4);
        await pad.fingers.lift();
        const { fence } = await pad.fence(mark);
        // Only the swipe made after the reconnection moved the pointer.
        assert.deepEqual({ x: fence.x, y: fence.y }, { x: HOME.x, y: HOME.y + 80 });
    });

    test('a button let go while the connection was down is released once it is back', async () => {
        const routes = [];
        const dropping = await Touchpad.open(browser.context, (page) =>
            page.routeWebSocket(/:81\//, (socket) => {
                socket.connectToServer();
                routes.push(socket);
            }));
        try {
            const left = await dropping.centre('[data-button="L"]');
            const mark = events.mark();
            await dropping.fingers.down([{ id: 91, ...left }]);
            await events.waitFor(mark, (list) => buttons(list).includes('press 1'), 'the press');
            await routes.at(-1).close();
            await dropping.page.waitForSelector('#status[data-state="waiting"]');
            await dropping.fingers.lift();
            await dropping.connected();
            await events.waitFor(mark, (list) => buttons(list).includes('release 1'), 'the owed release');
            const { before: seen } = await dropping.fence(mark);
            assert.deepEqual(buttons(seen), ['press 1', 'release 1']);
            assert.equal(routes.length, 2);
        } finally {
            await dropping.close();
            await pad.page.bringToFront();
        }
    });
});
