#pragma once

class EditableText;
class QLineEdit;

// Keeps a line edit and the controller's text state in step both ways; the binding lives as long as the
// line edit.
void bindLineEdit(QLineEdit *edit, EditableText *text);
