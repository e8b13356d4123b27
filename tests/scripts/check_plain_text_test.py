"""scripts/check-plain-text on small trees of its own: a label, message box or tool tip that
leaves Qt to guess rich text fails with file:line; one that says how it reads its text
passes."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "check-plain-text")


def run(tree):
    with tempfile.TemporaryDirectory() as root:
        for path, text in tree.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as out:
                out.write(text)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckPlainTextTest(unittest.TestCase):
    def test_places_that_say_how_they_read_their_text_pass(self):
        code, out = run({
            "contacts/ui/a.cpp": (
                "auto* name = platform::ui::NewPlainLabel(nick, this);\n"
                "m_link = new QLabel(this);\n"
                "m_link->setTextFormat(Qt::RichText);\n"
                "widget->setToolTip(platform::ui::PlainToolTip(nick));\n"
                "platform::ui::SetPlainToolTip(widget, nick);\n"
                "item->setToolTip(0,\n    platform::ui::PlainToolTip(name));\n"
                "item->setData(0, Qt::ToolTipRole, PlainToolTip(name));\n"
                "// rich text: both values escaped above.\n"
                "QToolTip::showText(at, html, this);\n"
                "QMessageBox box(this);\n"
                "box.setTextFormat(Qt::PlainText);\n"
                "setWindowTitle(QStringLiteral(\"Ban the visitor\"));\n"
                "box->setWindowTitle(\n    QStringLiteral(\"Say \\\"hi\\\"\"));\n"
                "platform::ui::SetPlainWindowTitle(this, QString::fromStdString(nick));\n"
            ),
            "shell/ui/b.h": "class Link final : public QLabel\n{\n};\n",
            "shell/ui/b.cpp": "Link::Link() { setTextFormat(Qt::PlainText); }\n",
            "visitors/ui/c.h": "QLabel m_title;\n",
            "visitors/ui/c.cpp": "m_title.setTextFormat(Qt::PlainText);\n",
            # platform/ui/plain_text.cpp holds the helpers themselves; tests are not product
            # code.
            "platform/ui/plain_text.cpp": "auto* label = new QLabel(parent);\n",
            "platform/ui/ribbon.cpp": "m_widget->setToolTip(PlainToolTip(tooltip));\n",
            "tests/t.cpp": "new QLabel(nick);\nw->setToolTip(nick);\n",
        })
        self.assertEqual(code, 0, out)

    def test_each_place_that_leaves_qt_to_guess_fails_with_file_and_line(self):
        cases = [
            ("visitors/ui/a.cpp", "x();\nm_nick = new QLabel(nick, this);\n", 2, "QLabel"),
            ("visitors/ui/a.cpp", "layout->addWidget(new QLabel(nick));\n", 1, "QLabel"),
            ("visitors/ui/a.cpp", "QLabel label(nick);\n", 1, "QLabel"),
            ("visitors/ui/a.h", "class Link : public QLabel {};\n", 1, "derived from QLabel"),
            ("controls/a.cpp", "m_nick->setToolTip(nick);\n", 1, "tool tip"),
            ("controls/a.cpp", "item->setToolTip(0,\n    nick);\n", 1, "tool tip"),
            ("controls/a.cpp", "item->setData(0, Qt::ToolTipRole,\n  nick);\n", 1, "tool tip"),
            ("controls/a.cpp", "QToolTip::showText(at, nick, this);\n", 1, "tool tip"),
            ("shell/a.cpp", "QMessageBox::warning(this, title, text);\n", 1, "static functions"),
            ("shell/a.cpp", "auto* box = new QMessageBox(this);\nbox->exec();\n", 1, "QMessageBox"),
            ("plugins/spell/a.cpp", "QMessageBox box(this);\n", 1, "QMessageBox"),
            ("visitors/ui/a.cpp", "x();\nsetWindowTitle(QString::fromStdString(nick));\n", 2,
             "window title"),
            ("visitors/ui/a.cpp", "setWindowTitle(QStringLiteral(\"%1 -\").arg(nick));\n", 1,
             "window title"),
            ("visitors/ui/a.cpp", "box->setWindowTitle(\n    title);\n", 1, "window title"),
            ("platform/ui/message_box.cpp", "box->setWindowTitle(title);\n", 1, "window title"),
            # The layer's wrappers take plain text: they escape it themselves.
            ("platform/ui/ribbon.cpp", "m_widget->setToolTip(tooltip);\n", 1, "tool tip"),
            ("platform/ui/status_bar.cpp", "auto* l = new QLabel(this);\n", 1, "QLabel"),
        ]
        for path, text, line, rule in cases:
            with self.subTest(path=path, text=text):
                code, out = run({path: text})
                self.assertEqual(code, 1, out)
                self.assertIn(f"{path}:{line}: ", out)
                self.assertIn(rule, out)


if __name__ == "__main__":
    unittest.main()
