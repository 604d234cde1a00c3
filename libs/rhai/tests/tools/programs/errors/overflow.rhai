let big = 9223372036854775807;
try { print(big + 1); } catch (e) { print(e); }
try { print(-big - 2); } catch (e) { print(e); }
try { print(big * 2); } catch (e) { print(e); }
try { print(2 ** 63); } catch (e) { print(e); }
try { print(2 ** 62); } catch (e) { print(e); }
try { print(2 ** -1); } catch (e) { print(e); }
try { print(1 << 64); } catch (e) { print(e); }
try { print(1 << -1); } catch (e) { print(e); }
try { print(-9223372036854775807 - 1); } catch (e) { print(e); }
try { print((-9223372036854775807 - 1) / -1); } catch (e) { print(e); }
try { print(abs(-9223372036854775807 - 1)); } catch (e) { print(e); }
try { print(7 % 0); } catch (e) { print(e); }
print(7.0 / 0.0);
print(-7 % 3);
print(7 % -3);
print(-7 / 2);
