// Gathers pointer motion between animation frames and sends it as one batch of commands, so the
// socket carries at most one motion message per frame however fast the fingers report. Whole
// units go out; the fractions stay behind for the next frame, so nothing drifts while the
// fingers stay down. Button
// commands go out at once, after the motion gathered before them.
//
// The link: isOpen(), congested() and send(text) -> true when sent.

export class Outbox {
    constructor(link, schedule = (run) => requestAnimationFrame(run)) {
        this.link = link;
        this.schedule = schedule;
        this.scheduled = false;
        // Buttons pressed on the desktop, and whether their release is still owed to it.
        this.held = new Map();
        this.clear();
    }

    move(dx, dy) {
        this.moveX += dx;
        this.moveY += dy;
        this.wake();
    }

    scroll(dx, dy) {
        this.scrollX += dx;
        this.scrollY += dy;
        this.wake();
    }

    // n in wheel units: 120 is one notch.
    zoom(n) {
        this.zoomUnits += n;
        this.wake();
    }

    press(letter) {
        if (this.flush(`down ${letter}`))
            this.held.set(letter, false);
    }

    release(letter) {
        if (!this.held.has(letter))
            return;
        if (this.flush(`up ${letter}`))
            this.held.delete(letter);
        else
            this.held.set(letter, true);
    }

    click(letter) {
        this.flush(`down ${letter}\nup ${letter}`);
    }

    // A new connection: release what the fingers let go of while the link was down.
    reopened() {
        const owed = [...this.held].filter(([, owedRelease]) => owedRelease).map(([letter]) => letter);
        if (owed.length === 0)
            return;
        if (this.link.send(owed.map((letter) => `up ${letter}`).join('\n')))
            owed.forEach((letter) => this.held.delete(letter));
    }

    // The fingers have lifted: the next stroke starts afresh, without what this one left over
    // below a whole unit. Whole units still waiting for the next frame go out as usual.
    strokeEnded() {
        this.moveX = Math.trunc(this.moveX);
        this.moveY = Math.trunc(this.moveY);
        this.scrollX = Math.trunc(this.scrollX);
        this.scrollY = Math.trunc(this.scrollY);
    }

    clear() {
        this.moveX = 0;
        this.moveY = 0;
        this.scrollX = 0;
        this.scrollY = 0;
        this.zoomUnits = 0;
    }

    wake() {
        if (this.scheduled)
            return;
        this.scheduled = true;
        this.schedule(() => {
            this.scheduled = false;
            this.frame();
        });
    }

    frame() {
        if (!this.link.isOpen()) {
            // Nothing is kept for later: stale motion must not move the pointer on reconnect.
            this.clear();
            return;
        }
        if (this.link.congested()) {
            this.wake();
            return;
        }
        this.flush('');
    }

    // Sends the whole units of motion gathered so far, then the command; false when the link
    // is down (and everything gathered is dropped).
    flush(command) {
        if (!this.link.isOpen()) {
            this.clear();
            return false;
        }
        const commands = this.takeMotion();
        if (command)
            commands.push(command);
        return commands.length === 0 || this.link.send(commands.join('\n'));
    }

    takeMotion() {
        const commands = [];
        const mx = Math.trunc(this.moveX);
        const my = Math.trunc(this.moveY);
        this.moveX -= mx;
        this.moveY -= my;
        if (mx !== 0 || my !== 0)
            commands.push(`touchmove ${mx},${my}`);
        const sx = Math.trunc(this.scrollX);
        const sy = Math.trunc(this.scrollY);
        this.scrollX -= sx;
        this.scrollY -= sy;
        if (sx !== 0 || sy !== 0)
            commands.push(`scroll ${sx},${sy}`);
        if (this.zoomUnits !== 0)
            commands.push(`zoom ${this.zoomUnits}`);
        this.zoomUnits = 0;
        return commands;
    }
}
