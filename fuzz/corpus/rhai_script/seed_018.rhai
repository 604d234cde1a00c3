const LIST = [1, 2];
LIST.push(3);
print(LIST);
