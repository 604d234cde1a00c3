try { throw #{code: 7}; } catch (e) { print(e.code); }
try { throw 42; } catch (e) { print(e + 1); }
try { throw; } catch (e) { print(type_of(e)); }
