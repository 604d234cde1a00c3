let todos = [];
let next_id = 1;
fn add(todos, id, title) { todos.push(#{id: id, title: title, done: false}); id + 1 }
next_id = add(todos, next_id, "write code");
next_id = add(todos, next_id, "test code");
next_id = add(todos, next_id, "ship");
for t in todos { if t.id == 2 { t.done = true; } }
print(todos.filter(|t| t.done).len());
for i in 0..todos.len() { if todos[i].id == 2 { todos[i].done = true; } }
let open = todos.filter(|t| !t.done).map(|t| t.title);
print(open);
print(todos.map(|t| `[${if t.done { "x" } else { " " }}] ${t.title}`));
