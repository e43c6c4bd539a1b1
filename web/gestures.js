// Reads finger gestures on the touchpad and reports them as pointer actions. Positions are CSS
// pixels; the reader knows nothing of the connection or of the user's speed settings.
//
//   one finger moving            move(dx, dy)
//   one finger held still        press('L'), then move(...) while it moves, release('L') on lift
//   tap with 1, 2, 3 fingers     click('L'), click('R'), click('M')
//   two fingers moving together  scroll(dx, dy)   (travel of the point between the fingers)
//   two fingers pinching         zoom(steps)      (+1 per ZOOM_STEP_RATIO of spread, - to close)
//
// mode(name) reports what the fingers are doing: idle, pending, move, drag, two, scroll, zoom,
// three, spent.

// A finger may wander this far from where it landed and still tap.
const SLOP_PX = 10;
// A single finger held still this long presses the left button for a drag...
const HOLD_MS = 450;
// ...still meaning within this distance of where it landed, so that a slow, careful move is
// not taken for a hold.
const HOLD_SLOP_PX = 5;
// Two or three fingers must lift within this time of the first landing to count as a tap.
const MULTI_TAP_MS = 400;
// Two fingers become a scroll once the point between them has travelled this far...
const SCROLL_START_PX = 12;
// ...or a pinch once the distance between them has changed this much (and more than they travelled).
const PINCH_START_PX = 24;
// One zoom step for every time the fingers' distance grows (or shrinks) by this factor.
const ZOOM_STEP_RATIO = 1.25;

const TAP_BUTTONS = ['', 'L', 'R', 'M'];
const LOG_ZOOM_STEP = Math.log(ZOOM_STEP_RATIO);

function centroid(a, b) {
    return { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
}

function distance(a, b) {
    return Math.hypot(a.x - b.x, a.y - b.y);
}

export class GestureReader {
    constructor(actions) {
        this.actions = actions;
        this.fingers = new Map();
        this.mode = 'idle';
        this.holdTimer = 0;
    }

    // points: [{id, x, y}] of fingers that landed; time: when they did (the event's timeStamp), so
    // that a page busy with something else does not make a quick tap a slow one.
    down(points, time = performance.now()) {
        if (this.fingers.size === 0)
            this.begin(time);
        for (const p of points)
            this.fingers.set(p.id, { x: p.x, y: p.y, startX: p.x, startY: p.y });
        this.maxFingers = Math.max(this.maxFingers, this.fingers.size);
        if (this.mode === 'drag' || this.mode === 'spent')
            return;
        this.stopHold();
        const count = this.fingers.size;
        if (count === 1) {
            this.primary = points[0].id;
            this.anchor = { x: points[0].x, y: points[0].y };
            this.setMode('pending');
            this.holdTimer = setTimeout(() => this.hold(), HOLD_MS);
        } else if (count === 2) {
            this.startTwo();
        } else {
            this.setMode('three');
        }
    }

    // points: [{id, x, y}] of fingers that moved.
    moved(points) {
        let known = false;
        for (const p of points) {
            const finger = this.fingers.get(p.id);
            if (!finger)
                continue;
            known = true;
            finger.x = p.x;
            finger.y = p.y;
            if (Math.hypot(p.x - finger.startX, p.y - finger.startY) > SLOP_PX)
                this.tapping = false;
        }
        if (known)
            this.track();
    }

    // ids of fingers that lifted; cancelled when the browser took the touches away.
    up(ids, cancelled = false, time = performance.now()) {
        for (const id of ids) {
            if (!this.fingers.delete(id))
                continue;
            if (cancelled)
                this.tapping = false;
            if (this.mode === 'drag' && id === this.primary) {
                this.actions.release('L');
                this.setMode('spent');
            }
        }
        if (this.fingers.size === 0) {
            this.end(time);
        } else if (this.mode !== 'three' && this.mode !== 'drag') {
            // The finger left behind after a scroll or pinch must not jerk the pointer.
            this.setMode('spent');
        }
    }

    begin(time) {
        this.tapping = true;
        this.startTime = time;
        this.maxFingers = 0;
    }

    end(time) {
        this.stopHold();
        const button = TAP_BUTTONS[this.maxFingers] || '';
        const quick = this.maxFingers === 1 || time - this.startTime <= MULTI_TAP_MS;
        if (this.tapping && quick && button)
            this.actions.click(button);
        this.setMode('idle');
    }

    hold() {
        this.holdTimer = 0;
        if (this.mode !== 'pending' || this.fingers.size !== 1)
            return;
        this.tapping = false;
        this.setMode('drag');
        this.actions.press('L');
    }

    stopHold() {
        if (this.holdTimer) {
            clearTimeout(this.holdTimer);
            this.holdTimer = 0;
        }
    }

    startTwo() {
        const [a, b] = this.fingers.values();
        this.startCentre = centroid(a, b);
        this.startSpread = distance(a, b);
        this.setMode('two');
    }

    track() {
        if (this.mode === 'pending') {
            const finger = this.fingers.get(this.primary);
            const travel = Math.hypot(finger.x - this.anchor.x, finger.y - this.anchor.y);
            if (travel > HOLD_SLOP_PX)
                this.stopHold();
            if (travel <= SLOP_PX)
                return;
            this.stopHold();
            this.setMode('move');
        }
        if (this.mode === 'move' || this.mode === 'drag') {
            const finger = this.fingers.get(this.primary);
            const dx = finger.x - this.anchor.x;
            const dy = finger.y - this.anchor.y;
            this.anchor = { x: finger.x, y: finger.y };
            if (dx !== 0 || dy !== 0)
                this.actions.move(dx, dy);
            return;
        }
        if (this.fingers.size !== 2)
            return;
        const [a, b] = this.fingers.values();
        const centre = centroid(a, b);
        const spread = distance(a, b);
        if (this.mode === 'two') {
            const travel = Math.hypot(centre.x - this.startCentre.x, centre.y - this.startCentre.y);
            const change = Math.abs(spread - this.startSpread);
            if (change > travel && change >= PINCH_START_PX) {
                this.zoomBase = Math.log(this.startSpread);
                this.setMode('zoom');
            } else if (travel >= change && travel >= SCROLL_START_PX) {
                this.lastCentre = this.startCentre;
                this.setMode('scroll');
            }
        }
        if (this.mode === 'scroll') {
            const dx = centre.x - this.lastCentre.x;
            const dy = centre.y - this.lastCentre.y;
            this.lastCentre = centre;
            if (dx !== 0 || dy !== 0)
                this.actions.scroll(dx, dy);
        } else if (this.mode === 'zoom' && spread > 0) {
            const steps = Math.trunc((Math.log(spread) - this.zoomBase) / LOG_ZOOM_STEP);
            if (steps !== 0) {
                this.zoomBase += steps * LOG_ZOOM_STEP;
                this.actions.zoom(steps);
            }
        }
    }

    setMode(mode) {
        if (this.mode === mode)
            return;
        this.mode = mode;
        this.actions.mode(mode);
    }
}
