// line comment
/* block /* nested */ comment */
print(1); /// doc comment
