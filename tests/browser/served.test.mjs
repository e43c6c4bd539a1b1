// The page as kinetrope itself serves it on port 81, plain and over TLS, with no other server,
// and the desktop's say over who may open the WebSocket: another site's page is refused, a
// listed one is served, and with the access key on only the address kinetrope prints works.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import {
    Fingers, Kinetrope, killAll, launchBrowser, placePointer, pointer, startWebServer, startXvfb,
} from './harness.mjs';

const HOME = { x: 640, y: 400 };
const WAIT_MS = 20000;
const OTHER_ORIGIN_PORT = 8081;
// An address the namespace's loopback device also answers to, so that kinetrope has one to
// print; the browser itself only ever talks to 127.0.0.1.
const PRINTED_ADDRESS = '10.200.0.9';

let display;
let browser;
const servers = [];

before(async () => {
    execFileSync('ip', ['addr', 'add', `${PRINTED_ADDRESS}/32`, 'dev', 'lo']);
    display = (await startXvfb()).display;
    browser = await launchBrowser();
});

after(async () => {
    await browser?.close();
    for (const server of servers) {
        if (server.child && server.child.exitCode === null)
            assert.equal(await server.stop(), 0);
        server.cleanup();
    }
    killAll();
    execFileSync('ip', ['addr', 'del', `${PRINTED_ADDRESS}/32`, 'dev', 'lo']);
});

async function startKinetrope(prepare = async () => {}, options = {}) {
    const server = new Kinetrope(display, options);
    servers.push(server);
    await prepare(server);
    await server.start();
    return server;
}

// A page with what it logs to the console, and the frames it sends.
async function openPage(context, url) {
    const page = await context.newPage();
    const consoleLines = [];
    page.on('console', (message) => consoleLines.push(message.text()));
    await page.goto(url);
    return { page, consoleLines, fingers: new Fingers(await context.newCDPSession(page)) };
}

async function swipeMovesPointer({ page, fingers }) {
    await page.waitForSelector('#status[data-state="open"]', { timeout: WAIT_MS });
    await placePointer(display, HOME.x, HOME.y);
    const box = await page.locator('#pad').boundingBox();
    const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    await fingers.down([{ id: 1, ...at }]);
    await fingers.glide([{ id: 1, from: at, by: { x: 40, y: 30 } }], 4);
    await fingers.lift();
    // Pointer speed 2: 80, 60 pixels.
    const deadline = Date.now() + WAIT_MS;
    for (;;) {
        const now = await pointer(display);
        if (now.x === HOME.x + 80 && now.y === HOME.y + 60)
            return;
        if (Date.now() > deadline)
            assert.fail(`the pointer is at ${JSON.stringify(now)}, not moved by 80, 60`);
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
}

function countLines(server, text) {
    return server.out.lines.filter((line) => line.includes(text)).length;
}

describe('the page served by kinetrope', () => {
    test('http://127.0.0.1:81/ alone moves the pointer; the round trip shows at once; the CSP holds', async () => {
        const server = await startKinetrope();
        const opened = await openPage(browser.context, 'http://127.0.0.1:81/');
        try {
            await opened.page.waitForFunction(() => /^\d+ ms$/.test(document.getElementById('rtt').textContent),
                null, { timeout: WAIT_MS });
            await swipeMovesPointer(opened);
            assert.deepEqual(opened.consoleLines.filter((l) => /Content Security Policy/i.test(l)), []);
            assert.ok(server.out.lines.some((l) => /^:: server_\d\d\.page {2}GET \/app\.js {2}200$/.test(l)),
                server.out.lines.join('\n'));
        } finally {
            await opened.page.close();
            assert.equal(await server.stop(), 0);
        }
    });

    test('over https with a self-signed certificate the browser was told to accept', async () => {
        const server = await startKinetrope((s) => s.makeCertificate());
        const own = await launchBrowser(['--ignore-certificate-errors']);
        try {
            const opened = await openPage(own.context, 'https://127.0.0.1:81/');
            await swipeMovesPointer(opened);
            assert.ok(server.out.lines.includes('WSS'), 'the WebSocket runs over TLS');
        } finally {
            await own.close();
            assert.equal(await server.stop(), 0);
        }
    });

    test('another site\'s page is refused its WebSocket with 403; a listed origin is served', async () => {
        const other = `http://localhost:${OTHER_ORIGIN_PORT}`;
        const web = await startWebServer(OTHER_ORIGIN_PORT);
        try {
            let server = await startKinetrope();
            const refused = await openPage(browser.context, `${other}/?server=127.0.0.1:81`);
            try {
                await refused.page.waitForFunction(() => document.getElementById('status').dataset.state === 'waiting',
                    null, { timeout: WAIT_MS });
                await server.out.waitFor((lines) => lines.some((l) => l.endsWith(`refused: origin not allowed: ${other}`)),
                    'the refusal');
                assert.ok(refused.consoleLines.some((l) => /Unexpected response code: 403/.test(l)),
                    refused.consoleLines.join('\n'));
            } finally {
                await refused.page.close();
                assert.equal(await server.stop(), 0);
            }

            server = await startKinetrope((s) => s.writeRegistry([`"allowed_origins"="${other}"`]));
            const listed = await openPage(browser.context, `${other}/?server=127.0.0.1:81`);
            try {
                await swipeMovesPointer(listed);
            } finally {
                await listed.page.close();
                assert.equal(await server.stop(), 0);
            }
        } finally {
            web.kill('SIGKILL');
        }
    });

    test('with the key on the printed address works; without its fragment the page is refused and waits for the user', async () => {
        const server = await startKinetrope((s) => s.writeRegistry(['"use_access_key"=dword:00000001']));
        const stored = /"access_key"="([0-9a-f]{32})"/.exec(
            readFileSync(`${server.workdir}/config/kinetrope/registry.reg`, 'utf8'));
        assert.ok(stored, 'the key is kept in the registry file');
        const line = server.out.lines.find((l) => l.startsWith(':: open on the handheld: '));
        assert.equal(line, `:: open on the handheld: http://${PRINTED_ADDRESS}:81/#key=${stored[1]}`);
        const printed = line.slice(':: open on the handheld: '.length).replace(PRINTED_ADDRESS, '127.0.0.1');

        const keyed = await openPage(browser.context, printed);
        try {
            await swipeMovesPointer(keyed);
        } finally {
            await keyed.page.close();
        }

        const bare = await openPage(browser.context, printed.replace(/#.*$/, ''));
        try {
            const status = bare.page.locator('#status-text');
            await bare.page.waitForSelector('#status[data-state="refused"]', { timeout: WAIT_MS });
            assert.equal(await status.textContent(), 'refused: missing or wrong key / origin not allowed');
            const refusals = countLines(server, 'refused: missing or wrong key');
            assert.ok(refusals >= 1);
            // No new try on its own, well past the longest pause between tries...
            await new Promise((resolve) => setTimeout(resolve, 5000));
            assert.equal(countLines(server, 'refused: missing or wrong key'), refusals);
            // ...until the user taps the status line.
            await bare.page.tap('#status');
            await server.out.waitFor(() => countLines(server, 'refused: missing or wrong key') > refusals,
                'the try the user asked for');
            await bare.page.waitForSelector('#status[data-state="refused"]', { timeout: WAIT_MS });
        } finally {
            await bare.page.close();
        }
        // Only the address printed at start carries the key.
        assert.deepEqual(server.out.lines.filter((l) => l.includes(stored[1])), [line], 'the key is in the log');
        assert.equal(await server.stop(), 0);
    });

    test('a desktop without an input backend is reported, not shown as a plain "Connected"', async () => {
        const server = await startKinetrope(async () => {}, { input: 'none' });
        const opened = await openPage(browser.context, 'http://127.0.0.1:81/');
        try {
            await opened.page.waitForSelector('#status[data-state="no-input"]', { timeout: WAIT_MS });
            assert.equal(await opened.page.locator('#status-text').textContent(),
                'Connected, but the desktop has no input: nothing will move');
        } finally {
            await opened.page.close();
            assert.equal(await server.stop(), 0);
        }
    });

    test('while the desktop is away the retry text counts down to the next try', async () => {
        const server = await startKinetrope();
        const opened = await openPage(browser.context, 'http://127.0.0.1:81/');
        try {
            await opened.page.waitForSelector('#status[data-state="open"]', { timeout: WAIT_MS });
            assert.equal(await server.stop(), 0);
            const seen = (text) => opened.page.waitForFunction(
                (t) => document.getElementById('status-text').textContent === t, text, { timeout: WAIT_MS });
            // The pauses grow to 4 s; within one pause the seconds left go down.
            await seen('Offline, retrying in 4 s');
            await seen('Offline, retrying in 3 s');
            await seen('Offline, retrying in 2 s');
        } finally {
            await opened.page.close();
        }
    });
});
