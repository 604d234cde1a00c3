let n = 0;
try { loop { n += 1; } } catch (e) { print("never"); }
