for s in ["42", "-0", "+5", " 7", "0x10", "1_000", "12.0", "999999999999999999999"] {
    let r = try { parse_int(s) } catch (e) { `bad(${s})` };
    print(r);
}
