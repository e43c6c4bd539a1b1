// The page's gesture reader, fed finger events on a clock of the test's own: every action and
// mode it reports, in order.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { GestureReader } from '../../web/gestures.js';

// Time stands still until the test moves it; timers run when their moment is passed.
function fakeClock(t) {
    let now = 1000;
    let timers = [];
    let nextId = 1;
    t.mock.method(performance, 'now', () => now);
    t.mock.method(globalThis, 'setTimeout', (run, ms) => {
        timers.push({ id: nextId, at: now + ms, run });
        return nextId++;
    });
    t.mock.method(globalThis, 'clearTimeout', (id) => {
        timers = timers.filter((timer) => timer.id !== id);
    });
    return (ms) => {
        const until = now + ms;
        for (;;) {
            const due = timers.filter((timer) => timer.at <= until).sort((a, b) => a.at - b.at)[0];
            if (!due)
                break;
            timers = timers.filter((timer) => timer !== due);
            now = due.at;
            due.run();
        }
        now = until;
    };
}

function recordingReader() {
    const seen = [];
    const record = (name) => (...args) => seen.push(`${name} ${args.join(',')}`);
    const reader = new GestureReader({
        move: record('move'),
        press: record('press'),
        release: record('release'),
        click: record('click'),
        scroll: record('scroll'),
        zoom: record('zoom'),
        mode: record('mode'),
    });
    return { reader, seen };
}

// A script is a list of steps: fingers landing, moving and lifting, and time passing.
const down = (...points) => ['down', points];
const moved = (...points) => ['moved', points];
const up = (...ids) => ['up', ids];
const cancel = (...ids) => ['cancel', ids];
const wait = (ms) => ['wait', ms];
const at = (id, x, y) => ({ id, x, y });

function play(t, script) {
    const advance = fakeClock(t);
    const { reader, seen } = recordingReader();
    for (const [kind, what] of script) {
        if (kind === 'down')
            reader.down(what);
        else if (kind === 'moved')
            reader.moved(what);
        else if (kind === 'up')
            reader.up(what);
        else if (kind === 'cancel')
            reader.up(what, true);
        else
            advance(what);
    }
    return seen;
}

const cases = [
    {
        name: 'a quick one-finger tap clicks the left button',
        script: [down(at(1, 100, 100)), wait(100), up(1)],
        seen: ['mode pending', 'click L', 'mode idle'],
    },
    {
        name: 'a tap may wander as far as the slop allows and still click',
        script: [down(at(1, 100, 100)), moved(at(1, 110, 100)), up(1)],
        seen: ['mode pending', 'click L', 'mode idle'],
    },
    {
        name: 'a one-finger tap held for a while (short of a hold) still clicks',
        script: [down(at(1, 100, 100)), wait(440), up(1)],
        seen: ['mode pending', 'click L', 'mode idle'],
    },
    {
        name: 'two and three fingers tapping click the right and the middle button',
        script: [
            down(at(1, 100, 100), at(2, 200, 100)), wait(100), up(1, 2),
            down(at(3, 100, 100)), down(at(4, 150, 100)), down(at(5, 200, 100)), up(3), up(4, 5),
        ],
        seen: [
            'mode two', 'click R', 'mode idle',
            'mode pending', 'mode two', 'mode three', 'click M', 'mode idle',
        ],
    },
    {
        name: 'a two-finger tap that lasts too long clicks nothing',
        script: [down(at(1, 100, 100), at(2, 200, 100)), wait(401), up(1, 2)],
        seen: ['mode two', 'mode idle'],
    },
    {
        name: 'past the slop one finger moves the pointer, first from where it landed',
        script: [down(at(1, 100, 100)), moved(at(1, 111, 100)), moved(at(1, 115, 97)),
            moved(at(1, 115, 97)), up(1)],
        seen: ['mode pending', 'mode move', 'move 11,0', 'move 4,-3', 'mode idle'],
    },
    {
        name: 'a finger held still presses the left button and drags until it lifts',
        script: [down(at(1, 100, 100)), wait(450), moved(at(1, 102, 101)), up(1)],
        seen: ['mode pending', 'mode drag', 'press L', 'move 2,1', 'release L', 'mode spent',
            'mode idle'],
    },
    {
        name: 'a slow move beyond the hold allowance is no hold, and still a tap',
        script: [down(at(1, 100, 100)), moved(at(1, 106, 100)), wait(1000), up(1)],
        seen: ['mode pending', 'click L', 'mode idle'],
    },
    {
        name: 'two fingers travelling together scroll by the travel of the point between them',
        script: [down(at(1, 100, 100), at(2, 200, 100)), moved(at(1, 100, 112), at(2, 200, 112)),
            moved(at(1, 97, 120), at(2, 197, 120)), up(1, 2)],
        seen: ['mode two', 'mode scroll', 'scroll 0,12', 'scroll -3,8', 'mode idle'],
    },
    {
        name: 'two fingers spreading zoom in a step per quarter of spread, closing zoom out',
        script: [down(at(1, 100, 100), at(2, 200, 100)), moved(at(2, 230, 100)),
            moved(at(2, 260, 100)), moved(at(2, 190, 100)), up(1, 2)],
        seen: ['mode two', 'mode zoom', 'zoom 1', 'zoom 1', 'zoom -2', 'mode idle'],
    },
    {
        name: 'the finger left after a scroll does not move the pointer',
        script: [down(at(1, 100, 100), at(2, 200, 100)), moved(at(1, 100, 120), at(2, 200, 120)),
            up(2), moved(at(1, 150, 160)), up(1)],
        seen: ['mode two', 'mode scroll', 'scroll 0,20', 'mode spent', 'mode idle'],
    },
    {
        name: 'touches the browser took away click nothing',
        script: [down(at(1, 100, 100)), cancel(1)],
        seen: ['mode pending', 'mode idle'],
    },
    {
        name: 'a second finger during a drag changes nothing until the dragging one lifts',
        script: [down(at(1, 100, 100)), wait(450), down(at(2, 200, 100)), moved(at(1, 105, 100)),
            up(1), moved(at(2, 250, 100)), up(2)],
        seen: ['mode pending', 'mode drag', 'press L', 'move 5,0', 'release L', 'mode spent',
            'mode idle'],
    },
    {
        name: 'a finger the reader never saw land is ignored',
        script: [down(at(1, 100, 100)), moved(at(7, 300, 300)), up(1)],
        seen: ['mode pending', 'click L', 'mode idle'],
    },
];

for (const c of cases) {
    test(c.name, (t) => {
        assert.deepEqual(play(t, c.script), c.seen);
    });
}

test('a tap is timed by its events: a quick one that the page handles late still clicks', (t) => {
    const advance = fakeClock(t);
    const { reader, seen } = recordingReader();
    reader.down([at(1, 100, 100), at(2, 200, 100)], 1000);
    advance(900);
    reader.up([1, 2], false, 1150);
    reader.down([at(3, 100, 100), at(4, 200, 100)], 2000);
    reader.up([3, 4], false, 2401);
    assert.deepEqual(seen, ['mode two', 'click R', 'mode idle', 'mode two', 'mode idle']);
});
