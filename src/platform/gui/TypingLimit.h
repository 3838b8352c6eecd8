#pragma once

class QLineEdit;

// Limits what the operator types or pastes into an edit box to maxBytes bytes of its GBK form (a
// Chinese character counts two). Text the program places with setText() is not cut.
void limitTyping(QLineEdit* edit, int maxBytes);
