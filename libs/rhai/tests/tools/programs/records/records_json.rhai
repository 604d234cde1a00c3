let rec = #{id: 7, name: "Zed", score: 9.5, tags: ["x"], ok: true, none: ()};
let j = rec.to_json();
print(j);
let back = parse_json(j);
print(back);
print(back.score + 0.5);
print(back == rec);
