// The probe's serial ports and the PC's wired interfaces, offered as suggestions beside fields
// that still take any path or name: the virtual board's terminal is no probe port.
function fill(datalist, names) {
  datalist.replaceChildren(...names.map((name) => new Option('', name)));
}

async function refreshOne(api, resource, { field, datalist, hintElement, found, none }) {
  try {
    const names = await api.get(resource);
    fill(datalist, names);
    hintElement.dataset.state = 'known';
    hintElement.textContent = names.length ? `${found}: ${names.join(', ')}` : none;
    if (!field.value && names.length) {
      field.value = names[0];
      field.dispatchEvent(new Event('change'));
    }
  } catch (failure) {
    hintElement.dataset.state = 'failed';
    hintElement.textContent = failure.message;
  }
}

export function refreshPortLists(api) {
  const byId = (id) => document.getElementById(id);
  return Promise.all([
    refreshOne(api, 'serial/comports', {
      field: byId('com-port'),
      datalist: byId('com-port-list'),
      hintElement: byId('com-port-hint'),
      found: 'probe ports',
      none: 'no probe port found: type the path of the board\'s port',
    }),
    refreshOne(api, 'serial/ethernet', {
      field: byId('ethernet-port'),
      datalist: byId('ethernet-port-list'),
      hintElement: byId('ethernet-port-hint'),
      found: 'interfaces',
      none: 'no wired interface found: type the name of one',
    }),
  ]);
}
