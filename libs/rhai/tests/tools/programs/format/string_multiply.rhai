print("ab" * 3);
