#pragma once

class QDialog;

// A function window stays open on Esc, as the windows it stands for do: a dialog's Esc would
// otherwise close it (and the photo window would stop its camera) on a stray key.
void keepOpenOnEscape(QDialog* window);
