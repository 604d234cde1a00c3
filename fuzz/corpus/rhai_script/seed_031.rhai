try {
    try { throw "inner"; } catch (e) { throw; }
} catch (e) { print("outer got " + e); }
