for v in [1, "text", #{code: 404}, [1, 2], (), 2.5, true] {
    try { throw v; } catch (e) { print(`${type_of(e)}: ${e}`); }
}
try { throw; } catch (e) { print(`empty: ${e}`); }
