// The Screenshot button: the viewer has the helper take a PNG of the screen
// at its full size, upright, and names it after the device and the time;
// the page saves it under that name. Why there is none shows among the
// panel's events.

// The name the viewer gave the file (its UTF-8 form).
function fileNameOf(response) {
  const disposition = response.headers.get('Content-Disposition') ?? '';
  const encoded = /filename\*=UTF-8''([^;\s]+)/.exec(disposition)?.[1];
  return encoded ? decodeURIComponent(encoded) : 'screenshot.png';
}

function save(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
  // The download has begun by then.
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// `path`: the viewer's address for this screen's screenshot; `report(text)`
// shows what went wrong.
export function wireScreenshotButton(button, path, report) {
  button.addEventListener('click', async () => {
    button.disabled = true; // one at a time
    try {
      const response = await fetch(path, { cache: 'no-store' });
      if (response.ok) save(await response.blob(), fileNameOf(response));
      else report((await response.text()).trim());
    } catch (error) {
      report(`No screenshot: the viewer does not answer (${error.message}).`);
    } finally {
      button.disabled = false;
    }
  });
}
