try { loop { } } catch (e) { print("caught"); }
