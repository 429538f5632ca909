// Tabs as the ARIA pattern has them: a click or the arrow keys choose, one tab stop for the row.
// Returns a function that shows a tab by its id, as when the page restores the last one.
export function watchTabs(tablist, onChoose) {
  const tabs = [...tablist.querySelectorAll('[role="tab"]')];
  const choose = (tab, byUser) => {
    for (const other of tabs) {
      const chosen = other === tab;
      other.setAttribute('aria-selected', String(chosen));
      other.tabIndex = chosen ? 0 : -1;
      document.getElementById(other.getAttribute('aria-controls')).hidden = !chosen;
    }
    if (byUser) onChoose?.(tab.id);
  };
  tablist.addEventListener('click', (event) => {
    const tab = event.target.closest('[role="tab"]');
    if (tab) choose(tab, true);
  });
  tablist.addEventListener('keydown', (event) => {
    const step = { ArrowRight: 1, ArrowLeft: -1 }[event.key];
    if (!step) return;
    const at = tabs.indexOf(document.activeElement);
    const next = tabs[(at + step + tabs.length) % tabs.length];
    choose(next, true);
    next.focus();
  });
  return (id) => {
    const tab = tabs.find((t) => t.id === id);
    if (tab) choose(tab);
  };
}
