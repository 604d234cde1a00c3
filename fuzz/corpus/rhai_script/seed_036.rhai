debug("text");
debug(5);
