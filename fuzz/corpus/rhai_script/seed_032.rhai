try { [1][5] } catch (e) { print(e); }
try { undefined_var } catch (e) { print(e); }
try { nope() } catch (e) { print(e); }
