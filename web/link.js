// The WebSocket to the desktop: connects, reconnects on its own with a growing pause, and
// measures the round-trip time from the "OK" the desktop sends back after each batch.
//
// The desktop answers a batch with one "OK", and one "OK" may stand for several batches sent
// close together, so the time measured runs from the oldest unanswered send to the next "OK".
//
// Callbacks: state(name, detail) with name connecting | open | waiting (detail: ms until the
// next try) | refused; rtt(ms); open(); refused() -> a promise of true when a connection that
// never opened was turned away by the desktop (then no new try is made until resume()).

// Pauses before the next try after a failure, the last one repeated.
const RETRY_MS = [500, 1000, 2000, 4000];
// A connection still not open after this long is given up and tried again.
const CONNECT_TIMEOUT_MS = 5000;
// A batch not answered within this long means the connection is dead though it looks open
// (a handheld that changed networks); it is closed and tried again.
const REPLY_TIMEOUT_MS = 5000;
// Motion waits for the next frame while this much is still queued in the socket.
const CONGESTED_BYTES = 1024;
// Sent once a connection opens, so the round trip shows before the first touch: the desktop
// knows no such command and answers it like any other batch.
const PROBE = 'probe';

export class Link {
    constructor(url, callbacks) {
        this.url = url;
        this.callbacks = callbacks;
        this.socket = null;
        this.failures = 0;
        this.retryTimer = 0;
        this.watchTimer = 0;
        this.unansweredSince = null;
        // Counts connections, so a late answer about an old one is ignored.
        this.generation = 0;
        this.refused = false;
    }

    start() {
        this.connect();
    }

    retarget(url) {
        this.url = url;
        this.resume();
    }

    // Tries again at once, also after the desktop turned the page away.
    resume() {
        this.refused = false;
        this.failures = 0;
        this.drop();
        this.connect();
    }

    // Try at once instead of waiting for the pause to end (the page came back into view).
    hurry() {
        if (this.retryTimer && !this.refused) {
            clearTimeout(this.retryTimer);
            this.retryTimer = 0;
            this.connect();
        }
    }

    isOpen() {
        return this.socket !== null && this.socket.readyState === WebSocket.OPEN;
    }

    congested() {
        return this.socket !== null && this.socket.bufferedAmount > CONGESTED_BYTES;
    }

    send(text) {
        if (!this.isOpen())
            return false;
        this.socket.send(text);
        if (this.unansweredSince === null)
            this.unansweredSince = performance.now();
        return true;
    }

    connect() {
        this.retryTimer = 0;
        const generation = ++this.generation;
        let socket;
        try {
            socket = new WebSocket(this.url);
        } catch {
            // An address the browser refuses outright; the user may still correct it.
            this.callbacks.state('waiting', this.scheduleRetry());
            return;
        }
        this.socket = socket;
        this.unansweredSince = null;
        this.callbacks.state('connecting', 0);
        let opened = false;
        socket.onopen = () => {
            opened = true;
            this.failures = 0;
            this.callbacks.state('open', 0);
            this.callbacks.open();
            if (this.unansweredSince === null)
                this.send(PROBE);
        };
        socket.onmessage = (event) => this.received(event.data);
        socket.onclose = () => {
            if (this.socket !== socket)
                return;
            this.drop();
            if (opened || !this.callbacks.refused) {
                this.callbacks.state('waiting', this.scheduleRetry());
                return;
            }
            this.callbacks.refused().then((refused) => {
                if (generation !== this.generation || this.socket !== null || this.retryTimer)
                    return;
                if (refused) {
                    this.refused = true;
                    this.callbacks.state('refused', 0);
                } else {
                    this.callbacks.state('waiting', this.scheduleRetry());
                }
            });
        };
        this.watch(socket);
    }

    received(data) {
        if (typeof data !== 'string' || !data.startsWith('OK') || this.unansweredSince === null)
            return;
        const rtt = performance.now() - this.unansweredSince;
        this.unansweredSince = null;
        this.callbacks.rtt(rtt);
    }

    watch(socket) {
        const opened = performance.now();
        this.watchTimer = setInterval(() => {
            const now = performance.now();
            const stuckConnecting =
                socket.readyState === WebSocket.CONNECTING && now - opened > CONNECT_TIMEOUT_MS;
            const unanswered =
                this.unansweredSince !== null && now - this.unansweredSince > REPLY_TIMEOUT_MS;
            if (stuckConnecting || unanswered) {
                this.drop();
                this.callbacks.state('waiting', this.scheduleRetry());
            }
        }, 1000);
    }

    // Forgets the socket without waiting for it to close.
    drop() {
        clearInterval(this.watchTimer);
        this.watchTimer = 0;
        clearTimeout(this.retryTimer);
        this.retryTimer = 0;
        const socket = this.socket;
        this.socket = null;
        this.unansweredSince = null;
        if (socket) {
            socket.onopen = socket.onmessage = socket.onclose = null;
            socket.close();
        }
    }

    scheduleRetry() {
        const pause = RETRY_MS[Math.min(this.failures, RETRY_MS.length - 1)];
        this.failures += 1;
        this.retryTimer = setTimeout(() => this.connect(), pause);
        return pause;
    }
}
