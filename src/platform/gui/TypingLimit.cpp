#include "platform/gui/TypingLimit.h"

#include "base/Text.h"

#include <QLineEdit>
#include <QValidator>

namespace {

// QLineEdit's own maxLength would also cut the program's setText(); a validator is consulted for
// the operator's edits only, and a refused keystroke leaves the text and its change signal alone.
class ByteLimit : public QValidator {
public:
    ByteLimit(int maxBytes, QObject* parent) : QValidator(parent), m_max(maxBytes) {}
    State validate(QString& input, int&) const override {
        return text::gbkLength(input) <= m_max ? Acceptable : Invalid;
    }

private:
    int m_max;
};

} // namespace

void limitTyping(QLineEdit* edit, int maxBytes) {
    edit->setValidator(new ByteLimit(maxBytes, edit));
}
