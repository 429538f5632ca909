// A status line beside the controls it reports on: its state drives its colour, and failures
// keep the backend's own words.
export function showStatus(element, state, text) {
  element.dataset.state = state;
  element.textContent = text;
}

// The text of a failure, whatever was thrown.
export function failureText(failure) {
  return failure instanceof Error ? failure.message : String(failure);
}
