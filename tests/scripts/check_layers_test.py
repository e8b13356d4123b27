"""scripts/check-layers on small trees of its own: an include against the order fails with
file:line and the rule; includes that keep it pass."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "check-layers")


def run(tree):
    with tempfile.TemporaryDirectory() as root:
        for path, text in tree.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as out:
                out.write(text)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckLayersTest(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, out = run({
            "platform/win/a.h": "#pragma once\n",
            "platform/ui/b.cpp": '#include "platform/win/a.h"\n',
            "core/c.h": '#include "platform/win/a.h"\n#include "sdk/s.h"\n',
            "server/d.cpp": '#include "core/c.h"\n#include <string>\n',
            "controls/e.cpp": '#include "server/d.h"\n#include "platform/ui/b.h"\n',
            "core/ui/f.cpp": '#include "controls/e.h"\n',
            "contacts/g.cpp": '#include "conversations/h.h"\n#include "server/d.h"\n',
            "contacts/ui/i.cpp": '#include "visitors/ui/j.h"\n#include "core/ui/f.h"\n',
            "shell/k.cpp": '#include "contacts/g.h"\n',
            "shell/ui/l.cpp": '#include "contacts/ui/i.h"\n#include "shell/k.h"\n',
            "app/main.cpp": '#include "shell/ui/l.h"\n',
            # Outside product code nothing is checked.
            "tests/t.cpp": '#include "app/main.h"\n',
        })
        self.assertEqual(code, 0, out)

    def test_each_break_of_the_order_fails_with_file_line_and_rule(self):
        cases = [
            ("core/a.cpp", '#include "server/session.h"\n', "core/ may not include server/"),
            ("platform/a.cpp", '#include "core/texts.h"\n', "platform/ may not include core/"),
            ("server/a.cpp", '#include "contacts/store.h"\n',
             "server/ may not include a subsystem's model"),
            ("controls/a.cpp", '#include "contacts/ui/card.h"\n',
             "controls/ may not include a subsystem's ui/"),
            ("core/ui/a.cpp", '#include "visitors/manager.h"\n',
             "core/ui/ may not include a subsystem's model"),
            ("contacts/a.cpp", '#include "conversations/ui/chat_dlg.h"\n',
             "a subsystem's model may not include a subsystem's ui/"),
            ("contacts/a.cpp", '#include "shell/x.h"\n', "a subsystem's model may not include shell/"),
            ("shell/a.cpp", '#include "shell/ui/frame.h"\n', "shell/ may not include shell/ui/"),
            ("shell/ui/a.cpp", '#include "app/x.h"\n', "shell/ui/ may not include app/"),
        ]
        for path, text, rule in cases:
            with self.subTest(path=path, text=text):
                code, out = run({path: "// first\n" + text})
                self.assertEqual(code, 1, out)
                self.assertIn(f"{path}:2: includes", out)
                self.assertIn(rule, out)


if __name__ == "__main__":
    unittest.main()
