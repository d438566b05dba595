// The viewer's page: the simulators the viewer shows, each open one in a
// panel of its own with its own WebSocket (and helper). With a simulator in
// the page's address (the viewer's --udid) the page shows that one alone;
// otherwise it lists them all and opens the booted ones asked for.
import { DeviceList } from './device_list.js';
import { HelpOverlay } from './help_overlay.js';
import { ScreenPanel } from './screen_panel.js';
import { Shortcuts } from './shortcuts.js';

const query = new URLSearchParams(location.search);
const token = query.get('token') ?? '';
const screens = document.getElementById('screens');
const panels = new Map(); // udid -> ScreenPanel
let list = null;

const help = new HelpOverlay();
new Shortcuts(document.getElementById('screen-panel'), () => help.open());
screens.addEventListener('click', (event) => {
  if (event.target.closest('.help')) help.open();
});

function openScreen(udid, title, { closable = true, pointSide = null } = {}) {
  if (panels.has(udid)) return;
  const closed = () => {
    panels.delete(udid);
    list?.render();
  };
  const panel = new ScreenPanel({ udid, title, token, closable, pointSide, onClose: closed });
  panels.set(udid, panel);
  screens.append(panel.element);
  panel.start();
  list?.render();
}

const udid = query.get('udid');
if (udid) {
  openScreen(udid, udid, { closable: false });
} else {
  list = new DeviceList(document.getElementById('devices'), token, {
    isOpen: (device) => panels.has(device.udid),
    open: ({ udid, name, screen }) =>
      openScreen(udid, name, { pointSide: screen && Math.max(screen.width, screen.height) / screen.scale }),
  });
  list.start();
}
