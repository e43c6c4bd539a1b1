// Starts what the browser tests drive and watch: Xvfb, a window that logs the button events
// reaching it, the real kinetrope on the X11 backend, a static server for the page, and
// headless Chromium with touch emulation. The tests run inside a network namespace of their own
// (see run.sh), so port 81 and the page's port are free.
import { spawn, execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { chromium } from 'playwright-core';

const run = promisify(execFile);

export const WEB_PORT = 8080;
export const PAGE_URL = `http://127.0.0.1:${WEB_PORT}/`;
const SCREEN = { width: 1280, height: 800 };
const CHROMIUM = '/usr/bin/chromium';
const READY_LINE = ':: waiting for client connection...';
const WAIT_MS = 20000;

export function required(name) {
    const value = process.env[name];
    if (!value)
        throw new Error(`${name} is not set: run these tests through ctest`);
    return value;
}

const started = new Set();

function track(child, name) {
    started.add(child);
    child.on('exit', () => started.delete(child));
    return new Promise((resolve, reject) => {
        child.once('error', (error) => reject(new Error(`${name} cannot be started: ${error.message}`)));
        child.once('spawn', () => resolve(child));
    });
}

// Ends whatever the harness started and is still running.
export function killAll() {
    for (const child of started)
        child.kill('SIGKILL');
}

// The lines a process prints, kept in order, with a wait for a line or a pattern of lines.
export class Lines {
    constructor(stream, name, child) {
        this.name = name;
        this.lines = [];
        this.waiters = new Set();
        this.ended = null;
        let rest = '';
        stream.setEncoding('utf8');
        stream.on('data', (chunk) => {
            const parts = (rest + chunk).split('\n');
            rest = parts.pop();
            this.lines.push(...parts);
            this.wake();
        });
        child.on('exit', (code, signal) => {
            this.ended = `${name} exited (${code ?? signal})`;
            this.wake();
        });
    }

    wake() {
        for (const waiter of this.waiters)
            waiter();
    }

    // Resolves with the first truthy result of check(lines).
    waitFor(check, what, timeoutMs = WAIT_MS) {
        return new Promise((resolve, reject) => {
            const timer = setTimeout(() => finish(new Error(`timed out waiting for ${what}`)), timeoutMs);
            const finish = (error, value) => {
                clearTimeout(timer);
                this.waiters.delete(waiter);
                if (error)
                    reject(new Error(`${error.message}; ${this.name} printed:\n${this.lines.join('\n')}`));
                else
                    resolve(value);
            };
            const waiter = () => {
                const value = check(this.lines);
                if (value)
                    finish(null, value);
                else if (this.ended)
                    finish(new Error(`${this.ended} while waiting for ${what}`));
            };
            this.waiters.add(waiter);
            waiter();
        });
    }

    waitForLine(text) {
        return this.waitFor((lines) => lines.includes(text), JSON.stringify(text));
    }
}

export async function startXvfb() {
    const child = spawn('Xvfb', ['-displayfd', '3', '-noreset', '-nolisten', 'tcp', '-screen', '0',
        `${SCREEN.width}x${SCREEN.height}x24`], { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
    await track(child, 'Xvfb (install the xvfb package)');
    const number = new Lines(child.stdio[3], 'Xvfb', child);
    const [line] = await number.waitFor((lines) => lines.length > 0 && lines, 'the display number');
    return { child, display: `:${line.trim()}` };
}

// Pointer button events as the X server delivers them to a window over the whole screen.
export class EventLog {
    static async start(display) {
        const child = spawn(required('X_EVENT_LOG_BIN'), [], {
            env: { ...process.env, DISPLAY: display },
            stdio: ['ignore', 'pipe', 'inherit'],
        });
        await track(child, 'x_event_log');
        const log = new EventLog(new Lines(child.stdout, 'x_event_log', child));
        await log.out.waitForLine('ready');
        return log;
    }

    constructor(out) {
        this.out = out;
    }

    mark() {
        return this.out.lines.length;
    }

    // Resolves with the first truthy check(events) over the events since a mark, parsed as
    // {kind, button, state, x, y}.
    waitFor(mark, check, what) {
        return this.out.waitFor((lines) => check(lines.slice(mark).filter((l) => l !== 'ready').map(parseEvent)), what);
    }
}

function parseEvent(line) {
    const parts = line.split(' ');
    if (parts[0] === 'motion')
        return { kind: 'motion', state: parseInt(parts[1], 16), x: Number(parts[2]), y: Number(parts[3]) };
    return {
        kind: parts[0],
        button: Number(parts[1]),
        state: parseInt(parts[2], 16),
        x: Number(parts[3]),
        y: Number(parts[4]),
    };
}

export const BUTTON1_MASK = 0x100;
export const CONTROL_MASK = 0x4;

// The real program, with the X11 input backend (or another one named), in a working directory
// of its own; a registry file or a certificate may be put there before it starts.
export class Kinetrope {
    constructor(display, { input = 'x11' } = {}) {
        this.display = display;
        this.input = input;
        this.workdir = mkdtempSync(path.join(os.tmpdir(), 'kinetrope-browser-'));
        this.child = null;
    }

    writeRegistry(lines) {
        const folder = path.join(this.workdir, 'config', 'kinetrope');
        mkdirSync(folder, { recursive: true });
        writeFileSync(path.join(folder, 'registry.reg'),
            ['[HKEY_CURRENT_USER\\SOFTWARE\\korvane\\quillrest\\pen]', ...lines, ''].join('\n'));
    }

    // A self-signed certificate for localhost and 127.0.0.1, which kinetrope then serves TLS with.
    async makeCertificate() {
        await run('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256',
            '-nodes', '-days', '2', '-subj', '/CN=localhost', '-addext',
            'subjectAltName=DNS:localhost,IP:127.0.0.1', '-keyout', 'key.pem', '-out', 'cert.pem'],
        { cwd: this.workdir });
        writeFileSync(path.join(this.workdir, 'localhost.pem'),
            readFileSync(path.join(this.workdir, 'cert.pem'), 'utf8') +
            readFileSync(path.join(this.workdir, 'key.pem'), 'utf8'));
    }

    async start() {
        this.child = spawn(required('KINETROPE_BIN'), [], {
            cwd: this.workdir,
            env: {
                ...process.env,
                DISPLAY: this.display,
                KINETROPE_INPUT: this.input,
                XDG_CONFIG_HOME: path.join(this.workdir, 'config'),
            },
            stdio: ['ignore', 'pipe', 'pipe'],
        });
        await track(this.child, 'kinetrope');
        this.out = new Lines(this.child.stdout, 'kinetrope', this.child);
        this.child.stderr.pipe(process.stderr);
        await this.out.waitForLine(READY_LINE);
        const noInput = this.out.lines.find((line) => line.startsWith('!! no input backend'));
        if (noInput && this.input === 'x11')
            throw new Error(`kinetrope has no X11 input: ${noInput}`);
    }

    // SIGTERM; resolves with the exit code, or fails when kinetrope is still running WAIT_MS later.
    async stop() {
        const child = this.child;
        const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve(code ?? signal)));
        let timer;
        const late = new Promise((resolve, reject) => {
            timer = setTimeout(() => reject(new Error(`kinetrope still runs ${WAIT_MS} ms after SIGTERM`)), WAIT_MS);
        });
        child.kill('SIGTERM');
        try {
            return await Promise.race([exited, late]);
        } finally {
            clearTimeout(timer);
        }
    }

    cleanup() {
        rmSync(this.workdir, { recursive: true, force: true });
    }
}

function portOpen(port) {
    return new Promise((resolve) => {
        const socket = net.connect(port, '127.0.0.1');
        socket.once('connect', () => {
            socket.destroy();
            resolve(true);
        });
        socket.once('error', () => resolve(false));
    });
}

// The page, served by Python's own static server, as the handheld gets it from the desktop.
export async function startWebServer(port = WEB_PORT) {
    const child = spawn('/usr/bin/python3', ['-m', 'http.server', String(port), '--bind', '127.0.0.1',
        '--directory', required('KT_WEB_DIR')], { stdio: ['ignore', 'ignore', 'ignore'] });
    await track(child, 'python3 -m http.server');
    const deadline = Date.now() + WAIT_MS;
    while (!(await portOpen(port))) {
        if (child.exitCode !== null || Date.now() > deadline)
            throw new Error('python3 -m http.server did not start');
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return child;
}

// Debian's Chromium, headless, as a phone: touch screen, mobile viewport, 390x844 CSS pixels.
export async function launchBrowser(extraArgs = []) {
    const profile = mkdtempSync(path.join(os.tmpdir(), 'kinetrope-chromium-'));
    const env = { ...process.env };
    delete env.DISPLAY;
    const context = await chromium.launchPersistentContext(profile, {
        executablePath: CHROMIUM,
        headless: true,
        args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
            '--disable-background-networking', '--disable-component-update', '--disable-sync',
            ...extraArgs],
        env,
        viewport: { width: 390, height: 844 },
        deviceScaleFactor: 3,
        isMobile: true,
        hasTouch: true,
    });
    return {
        context,
        async close() {
            await context.close();
            rmSync(profile, { recursive: true, force: true });
        },
    };
}

export async function pointer(display) {
    const { stdout } = await run('xdotool', ['getmouselocation', '--shell'], { env: { ...process.env, DISPLAY: display } });
    const value = (name) => Number(new RegExp(`^${name}=(-?\\d+)$`, 'm').exec(stdout)[1]);
    return { x: value('X'), y: value('Y') };
}

export async function placePointer(display, x, y) {
    await run('xdotool', ['mousemove', String(x), String(y)], { env: { ...process.env, DISPLAY: display } });
}

// Touches through the DevTools protocol, which can hold several fingers down at once.
export class Fingers {
    constructor(cdp) {
        this.cdp = cdp;
        // The longest time between two delivered touches of the last gesture, in ms.
        this.slowest = 0;
        this.lastAt = null;
    }

    async send(type, points) {
        await this.cdp.send('Input.dispatchTouchEvent', {
            type,
            // Whole CSS pixels, so that the distances travelled are exact.
            touchPoints: points.map((p) => ({
                x: Math.round(p.x), y: Math.round(p.y), id: p.id, radiusX: 2, radiusY: 2, force: 1,
            })),
        });
        const now = performance.now();
        if (this.lastAt === null)
            this.slowest = 0;
        else
            this.slowest = Math.max(this.slowest, now - this.lastAt);
        this.lastAt = type === 'touchEnd' && points.length === 0 ? null : now;
    }

    down(points) {
        return this.send('touchStart', points);
    }

    move(points) {
        return this.send('touchMove', points);
    }

    // The fingers still down after the others lift.
    lift(remaining = []) {
        return this.send('touchEnd', remaining);
    }

    async tap(points) {
        await this.down(points);
        await this.lift();
    }

    // Moves fingers [{id, from: {x, y}, by: {x, y}}] along straight lines in equal steps.
    async glide(fingers, steps) {
        for (let i = 1; i <= steps; i++) {
            await this.move(fingers.map((f) => ({
                id: f.id,
                x: f.from.x + (f.by.x * i) / steps,
                y: f.from.y + (f.by.y * i) / steps,
            })));
        }
    }
}
