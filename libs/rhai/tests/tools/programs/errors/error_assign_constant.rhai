const LIMIT = 10;
print(LIMIT * 2);
LIMIT = 5;
