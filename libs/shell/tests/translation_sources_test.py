"""Every English text the window's sources hand to the translation, and every name they give a
screen reader or a menu, has a Russian text in the table: a text worded apart from its table key
would stay English in a Russian window. The sources are read as the table generator reads the
table, literal by literal (adjacent literals join, as the compiler joins them). A text chosen by
`?:` before it meets the translation (`tr(cond ? "a" : "b")`, or a variable so chosen and then
handed to `tr`) counts as handed to it; a name formatted for a screen reader from a literal with
words in it never meets the table.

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
TRANSLATING = r'(?:\btr(?:_format)?|(?<![\w.>])(?:draw::)?text)\('
# Where a literal is a text the window shows or a screen reader says.
PLACES = {
    # the mixer's `text` (draw_util.hpp) is `tr` handing back a string
    "translated": re.compile(TRANSLATING + r'\s*' + LITERALS),
    # a node's key, then its name; the view's own helpers take their frame first
    "node name": re.compile(r'\b(?:publish|publish_item|push)\(\s*(?:\w+,\s*)?' + ROLE + r',\s*' + ARGUMENT + r',\s*'
                            + LITERALS + r'\s*[,)]'),
    "item name": re.compile(r'\bpublish_last_(?:item|number)\(\s*' + ROLE + r',\s*' + LITERALS + r'\s*[,)]'),
    "widget label": re.compile(r'\bui::(?:button|toggle|checkbox|menu_item|begin_menu|list_row|label|heading|'
                               r'begin_window|text_field|slider|progress_bar)\(\s*' + LITERALS + r'\s*[,)]'),
    "menu": re.compile(r'add_menu_item\(\{\s*' + LITERALS + r',\s*' + LITERALS),
    # a name formatted straight into a node
    "formatted name": re.compile(r'\b(?:publish|publish_item|push)\(\s*(?:\w+,\s*)?' + ROLE + r',\s*' + ARGUMENT
                                 + r',\s*fmt::format\(\s*' + LITERALS),
    "formatted item name": re.compile(r'\bpublish_last_(?:item|number)\(\s*' + ROLE + r',\s*fmt::format\(\s*' + LITERALS),
}
# Places whose texts must have a Russian text in the table (the others must not be shown as they
# are).
HANDED_TO_TABLE = ("translated", "chosen", "menu")
TRANSLATION_CALL = re.compile(TRANSLATING)
# A literal that is a branch of `?:` (a colon that is not half of "::").
BRANCH = re.compile(r'(?:\?|(?<!:):(?!:))\s*' + LITERALS)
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
    rows = []
    for table in ("translation_table.cpp", "refusal_table.cpp", "diagnostic_table.cpp"):
        with open(os.path.join(LIBS, "shell", table), encoding="utf-8") as f:
            rows += re.findall(r'^\s*\{(' + ONE + r'), (' + ONE + r')\},$', f.read(), re.M)
    return {unescape(english): unescape(russian) for english, russian in rows}


def library_sources(*libraries):
    for library in libraries:
        folder = os.path.join(LIBS, library)
        for name in sorted(os.listdir(folder)):
            if name.endswith(".cpp"):
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    yield "%s/%s" % (library, name), f.read()


def refusals_of_the_libraries():
    """The rules the project model refuses an edit by (`fail("...")`) and the texts of an ID that
    names nothing, for every kind a lookup names: each reaches the window and the phone as the
    reason of a refused command."""
    found = {}
    for where, source in library_sources("model"):
        for m in re.finditer(r'\b(?:fail|ProjectModelError::invalid)\(\s*' + LITERALS + r'\s*\)', source):
            found.setdefault(unescape(m.group(1)), where)
    for where, source in library_sources("model", "script", "tools", "graph", "interchange", "video"):
        for m in re.finditer(r'\b(?:fail_)?not_found(?:_error)?\(\s*(' + ONE + r')\s*,', source):
            kind = unescape(m.group(1))
            found.setdefault(kind + " {} not found", where)
            if where.startswith("model/"):
                found.setdefault(kind + " {} was not found", where)
    return found


# The libraries below the window whose refusals and diagnostics a script run from the window, or a
# window or phone command, can meet; the phone's own server words only reach a client that does not
# speak its protocol, never a person.
DIAGNOSING_LIBRARIES = ("script", "tools", "measure", "interchange", "reference", "diagnose", "separate", "video",
                        "graph", "engine", "dsp", "model", "nexus", "rhai", "plugin", "analysis", "core", "platform")
# A refusal written whole as a literal (or a template of one), where a library gives it.
REFUSAL = re.compile(r'(?:\b(?:invalid|AppError::invalid|fail|midi_fail)\(|\b(?:raise|Error::make)\(ErrorKind::\w+,)'
                     r'\s*(fmt::format\(\s*)?' + LITERALS + r'\s*[,)]')
# A warning a session collects, whole or as a template (the reports' own warnings are their data).
WARNING = re.compile(r"(?:\b(?:session|s)\.warnings\.push_back|\bwarn)\(\s*(fmt::format\(\s*)?" + LITERALS + r"\s*[,)]")
# An error type's text function, and a text it gives whole or as a template.
ERROR_TEXT_FUNCTION = re.compile(r"std::string\s+(?:\w+::)+(?:message|to_string)\(\)\s*const\s*\{")
ERROR_TEXT = re.compile(r"(?:return\s+(?:std::string\()?|fmt::format\(\s*)" + LITERALS + r"\s*[,;)]")
# Templates whose values are words of their own library, each form as the table holds it.
WORDED_TEMPLATES = {
    "7 overflow: 7 7 7": ["Addition overflow: 1 + 2", "Subtraction overflow: 1 - 2", "Multiplication overflow: 1 * 2",
                          "Division overflow: 1 / 2", "Exponential overflow: 1 ** 2"],
    "Timestamp overflow when 7 7 second(s)": ["Timestamp overflow when adding 5 second(s)",
                                               "Timestamp overflow when subtracting 5 second(s)"],
    "Integer overflow for timestamp 7: 7": ["Integer overflow for timestamp add: 1000",
                                            "Integer overflow for timestamp subtract: 1000"],
    "key 7 is still silent after 7 s; the instrument may still be loading, or the key plays nothing7": [
        "key C4 is still silent after 5 s; the instrument may still be loading, or the key plays nothing",
        "key C4 is still silent after 5 s; the instrument may still be loading, or the key plays nothing (put a slow "
        "instrument on a track first)"],
}
# A format's own name for a record or a field, which a text shows as it is.
FORMAT_NAME = re.compile(r"^[A-Z][A-Z0-9_*]*$")


def diagnostics_of_the_libraries():
    """The texts the libraries below the window refuse and report with, their values filled in."""
    found = {}
    for where, source in library_sources(*DIAGNOSING_LIBRARIES):
        for m in REFUSAL.finditer(source):
            text = unescape(m.group(2))
            if m.group(1):
                text = re.sub(r"\{[^{}]*\}", "7", text)
            for form in WORDED_TEMPLATES.get(text, [text]):
                found.setdefault(form, where)
    # The warnings a session collects for the console and the notices.
    for where, source in library_sources(*DIAGNOSING_LIBRARIES):
        for m in WARNING.finditer(source):
            text = unescape(m.group(2))
            if m.group(1):
                text = re.sub(r"\{[^{}]*\}", "7", text.replace("{{", "\0").replace("}}", "\1")).replace("\0", "{").replace("\1", "}")
            found.setdefault(text, where)
    # The texts an error type gives in its message (each kind's text, or its template).
    for where, source in library_sources(*DIAGNOSING_LIBRARIES):
        for start in ERROR_TEXT_FUNCTION.finditer(source):
            body = source[start.end():source.find("\n}\n", start.end())]
            for m in ERROR_TEXT.finditer(body):
                text = re.sub(r"\{[^{}]*\}", "7", unescape(m.group(1)))
                if " " in text.strip():
                    found.setdefault(text, where)
    for name in sorted(os.listdir(os.path.join(LIBS, "..", "apps", "orvo_plugin_host"))):
        if name.endswith(".cpp"):
            with open(os.path.join(LIBS, "..", "apps", "orvo_plugin_host", name), encoding="utf-8") as f:
                for m in re.finditer(r'unexpected\((?:std::string\()?(' + ONE + r')\)', f.read()):
                    found.setdefault(unescape(m.group(1)), "orvo_plugin_host/" + name)
    return found


def message_patterns():
    """The patterns of the lookup in the order it tries them: the diagnostics', then the refusals'."""
    patterns = []
    for table in ("diagnostic_table.cpp", "refusal_table.cpp"):
        with open(os.path.join(LIBS, "shell", table), encoding="utf-8") as f:
            block = f.read().split("kPatterns[] = {")[1].split("\n};")[0]
        patterns += [unescape(literal) for literal in re.findall(ONE, block)]
    return patterns


def pattern_values(pattern, text):
    """The values of `text` in the places of the pattern's "{}", as the lookup finds them."""
    pieces = pattern.split("{}")
    if not text.startswith(pieces[0]) or not text[len(pieces[0]):].endswith(pieces[-1]):
        return None
    if len(pieces) == 1:
        return [] if text == pattern else None
    rest = text[len(pieces[0]):len(text) - len(pieces[-1])]
    values = []
    for piece in pieces[1:-1]:
        at = rest.find(piece)
        if at <= 0:
            return None
        values.append(rest[:at])
        rest = rest[at + len(piece):]
    return values + [rest] if rest else None


def reads_in_russian(text, pairs, patterns, depth=4):
    """Whether the lookup gives `text` in Russian: whole, line by line, or by a pattern whose values
    read in Russian too (a value without a Latin letter reads the same)."""
    if pairs.get(text) or not re.search("[A-Za-z]", text) or FORMAT_NAME.match(text):
        return True
    if depth == 0:
        return False
    if "\n" in text:
        return all(reads_in_russian(line, pairs, patterns, depth) for line in text.split("\n"))
    for pattern in patterns:
        values = pattern_values(pattern, text) if pairs.get(pattern) else None
        if values is not None:
            return all(reads_in_russian(value, pairs, patterns, depth - 1) for value in values)
    return False


def without_literals(text):
    """`text` with every string and character literal blanked, so brackets inside them do not count."""
    return re.sub(ONE + r"|'(?:[^'\\\n]|\\.)*'", lambda m: " " * len(m.group(0)), text)


def expression_at(source, start, stops):
    """The expression from `start` up to the first of `stops` outside brackets, or to a bracket
    that closes one opened before `start`."""
    blank = without_literals(source[start:start + 4000])
    depth = 0
    for at, c in enumerate(blank):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return source[start:start + at]
            depth -= 1
        elif depth == 0 and c in stops:
            return source[start:start + at]
    return source[start:start + len(blank)]


def chooses(expression):
    """Whether the expression is a `?:` at its own level (not only inside a call it makes)."""
    depth = 0
    for c in without_literals(expression):
        depth += c in "([{"
        depth -= c in ")]}"
        if c == "?" and depth == 0:
            return True
    return False


def chosen_texts(source):
    """(literals, offset) of the branches of `?:` whose result is handed to the translation,
    directly or through a variable assigned just before."""
    found = []
    for call in TRANSLATION_CALL.finditer(source):
        argument = expression_at(source, call.end(), ",;")
        chosen = argument if chooses(argument) else None
        name = re.fullmatch(r"\s*([A-Za-z_]\w*)\s*", argument)
        if name:
            assignments = list(re.finditer(r"\b" + name.group(1) + r"\s*=(?!=)", source[:call.start()]))
            if assignments:
                expression = expression_at(source, assignments[-1].end(), ";")
                chosen = expression if chooses(expression) else None
        if chosen:
            found += [(branch.group(1), call.start()) for branch in BRANCH.finditer(chosen)]
    return found


def texts_in(source):
    """(text, place, offset) of every literal in one source file at a place that shows it."""
    found = []
    for place, pattern in PLACES.items():
        for match in pattern.finditer(source):
            for group in match.groups():
                text = unescape(group)
                if place not in ("translated", "formatted name", "formatted item name"):
                    text = text.split("##")[0]  # the toolkit's "Shown##key"
                if place.startswith("formatted"):
                    text = text.replace("{}", " ")
                found.append((text, place, match.start()))
    found += [(unescape(literals), "chosen", at) for literals, at in chosen_texts(source)]
    return found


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
                for text, place, at in texts_in(source):
                    line = source.count("\n", 0, at) + 1
                    found.append((text, place, "%s:%d" % (os.path.relpath(path, LIBS), line)))
    return found


def listed(found):
    return sorted("%r at %s" % item for item in found.items())


class TranslationSources(unittest.TestCase):
    def test_every_text_handed_to_the_translation_has_a_russian_text(self):
        pairs = table_pairs()
        missing = {}
        for text, place, where in window_texts():
            if place in HANDED_TO_TABLE and not NO_WORDS.match(text) and not pairs.get(text):
                missing.setdefault(text, "%s (%s)" % (where, place))
        self.assertEqual(listed(missing), [], "texts without a Russian text:\n" + "\n".join(listed(missing)))

    def test_every_refusal_of_the_model_and_every_id_looked_up_has_a_russian_text(self):
        pairs = table_pairs()
        found = refusals_of_the_libraries()
        missing = {text: where for text, where in found.items() if not pairs.get(text)}
        self.assertEqual(listed(missing), [], "refusals without a Russian text:\n" + "\n".join(listed(missing)))
        # A reader that found nothing would pass: these are among the rules and lookups.
        for expected in ("a track has at most 8 sends", "clip extends beyond its audio source", "track {} not found",
                         "plugin insert {} was not found"):
            self.assertIn(expected, found)

    def test_every_diagnostic_from_below_reads_in_russian(self):
        # The script language's errors, the script functions' refusals, the preset readers', the
        # media's and the plug-in host's words, as the libraries write them.
        pairs, patterns = table_pairs(), message_patterns()
        found = diagnostics_of_the_libraries()
        missing = {text: where for text, where in found.items() if not reads_in_russian(text, pairs, patterns)}
        self.assertEqual(listed(missing), [], "diagnostics without a Russian text:\n" + "\n".join(listed(missing)))
        for expected in ("Script is incomplete", "IDs cannot be negative", "truncated header",
                         "the plugin has no audio output", "Division by zero: 7 / 7", "tempo must be positive",
                         "export block size must be between 1 and 65536 frames", "resampling failed: 7",
                         "the recording 7 has gaps where the input stopped delivering"):
            self.assertIn(expected, found)

    def test_names_and_labels_are_translated_before_they_are_shown(self):
        # A name written straight into a node or a widget never meets the table: it stays English.
        untranslated = {}
        for text, place, where in window_texts():
            if place not in HANDED_TO_TABLE and not NO_WORDS.match(text) and text not in ALLOWED:
                untranslated.setdefault(text, "%s (%s)" % (where, place))
        self.assertEqual(listed(untranslated), [], "shown without the translation:\n" + "\n".join(listed(untranslated)))

    def test_the_reader_finds_the_texts_it_looks_for(self):
        # A reader that found nothing would pass the test above: it finds these, as written.
        texts = {(text, place) for text, place, _ in window_texts()}
        for expected in [("Replace file?", "translated"), ("File", "menu"), ("Quit", "menu"),
                         ("{} already exists. Replace it?", "translated")]:
            self.assertIn(expected, texts)

    def test_texts_chosen_before_the_translation_are_found(self):
        # A dialog's button chosen by `?:` and translated as a variable, the same inside the call,
        # and a name formatted for a screen reader; the condition's own literal is no text.
        source = '''
            const char* verb = kind == Kind::Save     ? "Save"
                               : kind == Kind::Folder ? "Choose this folder"
                                                      : "Open";
            ui::button(std::string(tr(verb)) + "##accept");
            say(gui::tr(mode == "x" ? "Recording" : "Recording " "stopped"));
            say(tr(std::string(label)));
            ImGui::TextUnformatted(draw::text(none ? "Nothing here" : "Nothing matches").c_str());
            row.text("not a translation");
            tree->publish(shell::Role::Slider, key, fmt::format("Warp marker {}", i), rect);
            ui::publish_last_item(shell::Role::Slider, fmt::format("{} {}", a, b));
        '''
        found = sorted((text, place) for text, place, _ in texts_in(source))
        self.assertEqual(found, [("   ", "formatted item name"), ("Choose this folder", "chosen"), ("Nothing here", "chosen"),
                                 ("Nothing matches", "chosen"), ("Open", "chosen"), ("Recording", "chosen"),
                                 ("Recording stopped", "chosen"), ("Save", "chosen"),
                                 ("Warp marker  ", "formatted name")])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
