// Takes the screenshot of the touchpad page shown in the docs: a phone in portrait, connected to
// kinetrope, after one tap so that the round trip shows. Run inside a network namespace, with
// the same variables as the tests (see CMakeLists.txt), for example:
//   KINETROPE_BIN=build/app/kinetrope X_EVENT_LOG_BIN=build/tests/browser/x_event_log \
//   KT_WEB_DIR=web unshare --net sh -c 'ip link set lo up && node tests/browser/screenshot.mjs OUT.png [dark] [landscape] [settings]'
import path from 'node:path';
import { EventLog, Fingers, Kinetrope, PAGE_URL, killAll, launchBrowser, startWebServer, startXvfb } from './harness.mjs';

const [out = 'docs/touchpad.png', ...looks] = process.argv.slice(2);
const { display } = await startXvfb();
await EventLog.start(display);
const server = new Kinetrope(display);
await server.start();
await startWebServer();
const browser = await launchBrowser();
try {
    const page = await browser.context.newPage();
    if (looks.includes('dark'))
        await page.emulateMedia({ colorScheme: 'dark' });
    if (looks.includes('landscape'))
        await page.setViewportSize({ width: 844, height: 390 });
    await page.goto(PAGE_URL);
    await page.waitForSelector('#status[data-state="open"]');
    const box = await page.locator('#pad').boundingBox();
    await new Fingers(await browser.context.newCDPSession(page)).tap([{ id: 1, x: box.x + box.width / 2, y: box.y + box.height / 2 }]);
    await page.waitForFunction(() => /\d+ ms/.test(document.getElementById('rtt').textContent));
    if (looks.includes('settings'))
        await page.tap('#settings-button');
    await page.screenshot({ path: path.resolve(out), scale: 'css' });
} finally {
    await browser.close();
    await server.stop();
    server.cleanup();
    killAll();
}
