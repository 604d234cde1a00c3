print("a\tb\\c\"d\x41\u00e9");
print(#"raw \n "quoted""#);
print("line one \
       continued");
print('\'' + 'x');
