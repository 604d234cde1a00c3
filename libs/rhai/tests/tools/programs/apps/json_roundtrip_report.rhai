let data = #{title: "Report", items: [#{n: "a", v: 1.5}, #{n: "b", v: -2}], meta: #{ok: true, count: 2}};
let text = data.to_json();
print(text);
let back = parse_json(text);
print(back.items[1].v);
print(back.meta.count + 1);
print(type_of(back.items[0].v));
