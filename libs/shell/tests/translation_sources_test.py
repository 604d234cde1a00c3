"""Every English text the window's sources hand to the translation, and every name they give a
screen reader or a menu, has a Russian text in the table: a text worded apart from its table key
would stay English in a Russian window. The sources are read as the table generator reads the
table, literal by literal (adjacent literals join, as the compiler joins them).

Usage: translation_sources_test.py LIBS_FOLDER"""
import os
import re
import sys
import unittest

LIBS = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
WINDOW_LIBRARIES = ("shell", "arrange", "mixer", "editors", "hearing", "gui", "remote")

ONE = r'"(?:[^"\\\n]|\\.)*"'
LITERALS = r'((?:' + ONE + r'\s*)+)'
ARGUMENT = r'(?:[^,()"]|\([^()]*\)|' + ONE + r')+'
ROLE = r'(?:shell::)?Role::\w+'
# Where a literal is a text the window shows or a screen reader says.
PLACES = {
    "translated": re.compile(r'\btr(?:_format)?\(\s*' + LITERALS),
    # a node's key, then its name; the view's own helpers take their frame first
    "node name": re.compile(r'\b(?:publish|publish_item|push)\(\s*(?:\w+,\s*)?' + ROLE + r',\s*' + ARGUMENT + r',\s*'
                            + LITERALS + r'\s*[,)]'),
    "item name": re.compile(r'\bpublish_last_(?:item|number)\(\s*' + ROLE + r',\s*' + LITERALS + r'\s*[,)]'),
    "widget label": re.compile(r'\bui::(?:button|toggle|checkbox|menu_item|begin_menu|list_row|label|heading|'
                               r'begin_window|text_field|slider|progress_bar)\(\s*' + LITERALS + r'\s*[,)]'),
    "menu": re.compile(r'add_menu_item\(\{\s*' + LITERALS + r',\s*' + LITERALS),
}
# Names that are the same in every language: a protocol's own name, and the names of a bar and
# of three labels that are fixed keys (the label's value carries its text, which is translated).
ALLOWED = {"OSC", "top-bar", "note hint", "note status", "summary"}
# A text made only of these reads the same in Russian: numbers, signs, units' symbols.
NO_WORDS = re.compile(r"^[^A-Za-z]*$")


def unescape(literals):
    out = bytearray()
    for one in re.finditer(ONE, literals):
        body = one.group(0)[1:-1]
        at = 0
        while at < len(body):
            c = body[at]
            if c != "\\":
                out += c.encode("utf-8")
                at += 1
                continue
            e = body[at + 1]
            if e == "x":
                digits = re.match(r"[0-9A-Fa-f]+", body[at + 2:]).group(0)
                out.append(int(digits, 16))
                at += 2 + len(digits)
            elif e in "uU":
                width = 4 if e == "u" else 8
                out += chr(int(body[at + 2:at + 2 + width], 16)).encode("utf-8")
                at += 2 + width
            else:
                out += {"n": b"\n", "t": b"\t", "0": b"\0"}.get(e, e.encode("utf-8"))
                at += 2
    return out.decode("utf-8")


def table_pairs():
    with open(os.path.join(LIBS, "shell", "translation_table.cpp"), encoding="utf-8") as f:
        rows = re.findall(r'^\s*\{(' + ONE + r'), (' + ONE + r')\},$', f.read(), re.M)
    return {unescape(english): unescape(russian) for english, russian in rows}


def window_texts():
    """(text, place, where) of every literal in the window's sources at a place that shows it."""
    found = []
    for library in WINDOW_LIBRARIES:
        for folder, _, files in os.walk(os.path.join(LIBS, library)):
            if os.sep + "tests" in folder:
                continue
            for name in sorted(files):
                if not name.endswith((".cpp", ".hpp")) or name.startswith("translation_table"):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8") as f:
                    source = f.read()
                for place, pattern in PLACES.items():
                    for match in pattern.finditer(source):
                        for group in match.groups():
                            text = unescape(group)
                            if place != "translated":
                                text = text.split("##")[0]  # the toolkit's "Shown##key"
                            line = source.count("\n", 0, match.start()) + 1
                            found.append((text, place, "%s:%d" % (os.path.relpath(path, LIBS), line)))
    return found


def listed(found):
    return sorted("%r at %s" % item for item in found.items())


class TranslationSources(unittest.TestCase):
    def test_every_text_handed_to_the_translation_has_a_russian_text(self):
        pairs = table_pairs()
        missing = {}
        for text, place, where in window_texts():
            if place in ("translated", "menu") and not NO_WORDS.match(text) and not pairs.get(text):
                missing.setdefault(text, "%s (%s)" % (where, place))
        self.assertEqual(listed(missing), [], "texts without a Russian text:\n" + "\n".join(listed(missing)))

    def test_names_and_labels_are_translated_before_they_are_shown(self):
        # A name written straight into a node or a widget never meets the table: it stays English.
        untranslated = {}
        for text, place, where in window_texts():
            if place not in ("translated", "menu") and not NO_WORDS.match(text) and text not in ALLOWED:
                untranslated.setdefault(text, "%s (%s)" % (where, place))
        self.assertEqual(listed(untranslated), [], "shown without the translation:\n" + "\n".join(listed(untranslated)))

    def test_the_reader_finds_the_texts_it_looks_for(self):
        # A reader that found nothing would pass the test above: it finds these, as written.
        texts = {(text, place) for text, place, _ in window_texts()}
        for expected in [("Replace file?", "translated"), ("File", "menu"), ("Quit", "menu"),
                         ("{} already exists. Replace it?", "translated")]:
            self.assertIn(expected, texts)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
