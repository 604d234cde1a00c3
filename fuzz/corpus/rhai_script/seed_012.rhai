let found = loop { break 42; };
print(found);
