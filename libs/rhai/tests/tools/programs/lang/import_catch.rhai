try { import "missing" as m; } catch (e) { print(e); }
