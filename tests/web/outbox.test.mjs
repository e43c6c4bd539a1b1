// The page's outbox over a link of the test's own: what goes out, when, and what is kept or
// dropped while the link is down or congested. Animation frames run only when the test says.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { Outbox } from '../../web/outbox.js';

function fakeLink() {
    return {
        open: true,
        busy: false,
        accepts: true,
        sent: [],
        isOpen() {
            return this.open;
        },
        congested() {
            return this.busy;
        },
        send(text) {
            if (!this.accepts)
                return false;
            this.sent.push(text);
            return true;
        },
    };
}

function outboxOnFakes() {
    const link = fakeLink();
    const frames = [];
    const outbox = new Outbox(link, (run) => frames.push(run));
    // Runs the frames asked for so far (a frame may ask for the next one).
    const frame = () => frames.splice(0).forEach((run) => run());
    return { link, outbox, frame, frames };
}

const cases = [
    {
        name: 'motion of a frame goes out as one batch of whole units, fractions kept',
        run: ({ outbox, frame }) => {
            outbox.move(1.5, 0.25);
            outbox.move(1.5, 0.25);
            frame();
            outbox.move(0, 0.5);
            frame();
        },
        sent: ['touchmove 3,0', 'touchmove 0,1'],
    },
    {
        name: 'negative motion is cut towards zero and its fraction kept too',
        run: ({ outbox, frame }) => {
            outbox.move(-1.5, 0);
            frame();
            outbox.move(-0.5, 0);
            frame();
        },
        sent: ['touchmove -1,0', 'touchmove -1,0'],
    },
    {
        name: 'moves, scrolls and zooms of one frame share a message, in that order',
        run: ({ outbox, frame }) => {
            outbox.zoom(120);
            outbox.scroll(0, -4.5);
            outbox.move(2, 3);
            outbox.zoom(120);
            frame();
        },
        sent: ['touchmove 2,3\nscroll 0,-4\nzoom 240'],
    },
    {
        name: 'a frame with less than a whole unit sends nothing',
        run: ({ outbox, frame }) => {
            outbox.move(0.4, -0.4);
            frame();
        },
        sent: [],
    },
    {
        name: 'buttons go out at once, after the motion gathered before them',
        run: ({ outbox }) => {
            outbox.move(3, 4);
            outbox.press('L');
            outbox.release('L');
            outbox.click('R');
        },
        sent: ['touchmove 3,4\ndown L', 'up L', 'down R\nup R'],
    },
    {
        name: 'a button never pressed is not released',
        run: ({ outbox }) => outbox.release('M'),
        sent: [],
    },
    {
        name: 'while the link is down motion is dropped, not kept for later',
        run: ({ outbox, frame, link }) => {
            link.open = false;
            outbox.move(5, 5);
            frame();
            link.open = true;
            outbox.move(1, 0);
            frame();
        },
        sent: ['touchmove 1,0'],
    },
    {
        name: 'a release the link missed is owed and sent once it reopens, once',
        run: ({ outbox, link }) => {
            outbox.press('L');
            outbox.press('R');
            link.open = false;
            outbox.release('L');
            link.open = true;
            link.accepts = false;
            outbox.release('R');
            link.accepts = true;
            outbox.reopened();
            outbox.reopened();
        },
        sent: ['down L', 'down R', 'up L\nup R'],
    },
    {
        name: 'a press the link missed is not released later',
        run: ({ outbox, link }) => {
            link.open = false;
            outbox.press('X');
            link.open = true;
            outbox.release('X');
            outbox.reopened();
        },
        sent: [],
    },
    {
        name: 'a congested link holds the batch for a later frame',
        run: ({ outbox, frame, link }) => {
            link.busy = true;
            outbox.move(2, 0);
            frame();
            outbox.move(1, 0);
            frame();
            link.busy = false;
            frame();
        },
        sent: ['touchmove 3,0'],
    },
    {
        name: 'a stroke that ends drops its fractions but sends its whole units',
        run: ({ outbox, frame }) => {
            outbox.move(2.75, 1.75);
            outbox.scroll(0.75, 1.5);
            outbox.strokeEnded();
            outbox.move(0.5, 0.5);
            outbox.scroll(0.5, 0.75);
            frame();
        },
        sent: ['touchmove 2,1\nscroll 0,1'],
    },
];

for (const c of cases) {
    test(c.name, () => {
        const fakes = outboxOnFakes();
        c.run(fakes);
        assert.deepEqual(fakes.link.sent, c.sent);
    });
}

test('one frame is asked for however many moves come before it', () => {
    const { outbox, frame, frames } = outboxOnFakes();
    for (let i = 0; i < 50; ++i)
        outbox.move(1, 1);
    outbox.scroll(1, 0);
    assert.equal(frames.length, 1);
    frame();
    outbox.move(1, 0);
    assert.equal(frames.length, 1, 'the next motion asks for the next frame');
});
