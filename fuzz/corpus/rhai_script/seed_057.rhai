let big = 9223372036854775807;
try { big + 1 } catch (e) { print(e) }
try { 5 / 0 } catch (e) { print(e) }
try { 5 % 0 } catch (e) { print(e) }
try { 2 ** 64 } catch (e) { print(e) }
try { 1 << 64 } catch (e) { print(e) }
print(5.0 / 0.0);
