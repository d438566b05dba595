// The simulators the viewer can show, asked for about every second while the
// page is open (one question at a time), each booted one with a button that
// opens it. The viewer counts the screens open on all its pages: at its most,
// the list says so and opens no more.

const interval = 1000;

function screenText(screen) {
  return screen ? `${screen.width}×${screen.height} px, ×${screen.scale}` : '';
}

export class DeviceList {
  // `isOpen(device)`: whether the page shows it already; `open(device)` opens it.
  constructor(section, token, { isOpen, open }) {
    this.section = section;
    this.rows = section.querySelector('tbody');
    this.status = section.querySelector('.status');
    this.path = `/devices?token=${encodeURIComponent(token)}`;
    this.isOpen = isOpen;
    this.open = open;
    this.answer = null;
  }

  start() {
    this.section.hidden = false;
    this.refresh();
  }

  async refresh() {
    try {
      const response = await fetch(this.path, { cache: 'no-store' });
      this.answer = response.ok ? await response.json() : { error: (await response.text()).trim() };
    } catch (error) {
      this.answer = { error: `The viewer does not answer (${error.message}).` };
    }
    this.render();
    setTimeout(() => this.refresh(), interval);
  }

  // Again from the last answer, as when a screen was opened or closed.
  render() {
    if (!this.answer) return;
    const { devices = [], error, streams = 0, maxStreams = Infinity } = this.answer;
    const full = streams >= maxStreams;
    if (error) this.status.textContent = error;
    else if (full) this.status.textContent = `${streams} of ${maxStreams} screens are open, the most this viewer shows: close one to open another.`;
    else this.status.textContent = devices.length === 0 ? 'No simulators.' : '';
    this.status.classList.toggle('full', full);
    const wanted = devices.map((device) => this.rowFor(device, full));
    // Rows are kept, not made anew, so that a click on one is never lost.
    wanted.forEach((row, index) => {
      if (this.rows.children[index] !== row) this.rows.insertBefore(row, this.rows.children[index] ?? null);
    });
    while (this.rows.children.length > wanted.length) this.rows.lastChild.remove();
  }

  rowFor(device, full) {
    let row = [...this.rows.children].find((candidate) => candidate.dataset.udid === device.udid);
    if (!row) {
      row = document.createElement('tr');
      row.dataset.udid = device.udid;
      row.innerHTML = '<td class="device-name"></td><td class="device-state"></td><td class="device-screen"></td>' +
        '<td><button type="button" class="open">Open</button></td>';
      row.querySelector('.open').addEventListener('click', () => this.open(row.device));
    }
    row.device = device;
    row.querySelector('.device-name').textContent = device.name;
    row.querySelector('.device-name').title = device.udid;
    row.querySelector('.device-state').textContent = device.state;
    row.querySelector('.device-screen').textContent = screenText(device.screen);
    const button = row.querySelector('.open');
    const open = this.isOpen(device);
    button.textContent = open ? 'Shown' : 'Open';
    button.disabled = open || device.state !== 'Booted' || full;
    return row;
  }
}
