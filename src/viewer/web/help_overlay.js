// The keyboard shortcuts, listed in a modal dialog. Escape or its Close
// button closes it; being modal, it holds the focus while open and gives it
// back to where it was when it closes.
import { keysText, shortcuts } from './shortcuts.js';

function row(keys, what) {
  const item = document.createElement('tr');
  const cell = document.createElement('td');
  const name = document.createElement('td');
  const kbd = (text) => Object.assign(document.createElement('kbd'), { textContent: text });
  cell.append(...keys.flatMap((text, index) => (index === 0 ? [kbd(text)] : [' or ', kbd(text)])));
  name.textContent = what;
  item.append(cell, name);
  return item;
}

export class HelpOverlay {
  constructor() {
    this.dialog = document.createElement('dialog');
    this.dialog.className = 'help-overlay';
    this.dialog.setAttribute('aria-labelledby', 'help-title');
    this.dialog.innerHTML = '<h2 id="help-title">Keyboard shortcuts</h2>' +
      '<p>They press the buttons of the screen that takes the keys, whose panel is outlined.</p>' +
      '<table><tbody></tbody></table>' +
      '<form method="dialog"><button>Close</button></form>';
    this.dialog.querySelector('tbody').append(
      ...shortcuts.map((shortcut) => row([keysText(shortcut)], shortcut.name)),
      row(['?', keysText({ key: '/' })], 'This list (? outside the screen, where it is typed)'),
      row(['Shift+Tab'], 'Leave the screen (Tab is typed)'),
    );
    document.body.append(this.dialog);
  }

  open() {
    if (!this.dialog.open) this.dialog.showModal();
  }
}
