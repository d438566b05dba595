// The keyboard shortcuts a simulator's user knows, with the platform's
// command key: Cmd on a Mac, Ctrl elsewhere. Each presses a button of the
// panel that has the keyboard focus, so the buttons stay the one place that
// says what a press does. Keys without the command key are the device's:
// typing into the screen is unaffected. `?` outside the screen, or the
// command key with `/` anywhere, asks for the list of them.

const platform = navigator.userAgentData?.platform ?? navigator.platform;
const isMac = /^mac/i.test(platform);
const commandKey = isMac ? 'metaKey' : 'ctrlKey';
const otherKey = isMac ? 'ctrlKey' : 'metaKey';

// `key` as KeyboardEvent.key has it (a letter in either case), `button`
// selects the panel's button.
export const shortcuts = [
  { name: 'Home', shift: true, key: 'H', button: '[data-button="home"]' },
  { name: 'Lock', key: 'L', button: '[data-button="lock"]' },
  { name: 'App switch', key: 'ArrowUp', button: '[data-button="app-switch"]' },
  { name: 'Rotate left', key: 'ArrowLeft', button: '[data-rotate="left"]' },
  { name: 'Rotate right', key: 'ArrowRight', button: '[data-rotate="right"]' },
  { name: 'Key frame', shift: true, key: 'K', button: '[data-keyframe]' },
  { name: 'Stats', shift: true, key: 'S', button: '.stats' },
];

const arrows = { ArrowUp: '↑', ArrowLeft: '←', ArrowRight: '→' };

// How the platform writes a shortcut: "Ctrl+Shift+H", or "⇧⌘H" on a Mac.
export function keysText({ shift = false, key }) {
  const shown = arrows[key] ?? key;
  return isMac ? `${shift ? '⇧' : ''}⌘${shown}` : `Ctrl+${shift ? 'Shift+' : ''}${shown}`;
}

// The same for aria-keyshortcuts.
function ariaKeys({ shift = false, key }) {
  return `${isMac ? 'Meta' : 'Control'}+${shift ? 'Shift+' : ''}${key}`;
}

const withCommand = (event) => event[commandKey] && !event[otherKey] && !event.altKey;
const plain = (event) => !event.ctrlKey && !event.metaKey && !event.altKey;

const pressed = (event, { shift = false, key }) =>
  withCommand(event) && event.shiftKey === shift && event.key.toUpperCase() === key.toUpperCase();

const isHelpKey = (event) => (plain(event) && event.key === '?' && !event.target.closest('.screen')) ||
  (withCommand(event) && (event.key === '/' || event.key === '?'));

export class Shortcuts {
  // `template`: the panel's, whose buttons learn their shortcuts (shown as
  // their tooltips and to assistive technology); `openHelp` lists them.
  constructor(template, openHelp) {
    this.openHelp = openHelp;
    for (const shortcut of shortcuts) {
      const button = template.content.querySelector(shortcut.button);
      button.title = `${shortcut.name} (${keysText(shortcut)})`;
      button.setAttribute('aria-keyshortcuts', ariaKeys(shortcut));
    }
    document.addEventListener('keydown', (event) => this.keyDown(event));
  }

  keyDown(event) {
    if (isHelpKey(event)) {
      event.preventDefault();
      this.openHelp();
      return;
    }
    const shortcut = shortcuts.find((candidate) => pressed(event, candidate));
    // Outside a panel the browser keeps its own use of the keys.
    const button = shortcut && document.activeElement?.closest('.panel')?.querySelector(shortcut.button);
    if (!button) return;
    event.preventDefault();
    button.click();
  }
}
