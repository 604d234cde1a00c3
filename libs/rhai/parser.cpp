// Parser: tokens to the node tree, resolving variables to frame slots as it goes. Nesting is
// bounded here (the parser's own recursion, and the depth of reading as the language counts it)
// so that neither compiling nor running any script can exhaust the native stack.
#include <algorithm>
#include <limits>
#include <unordered_set>

#include "rhai/ast.hpp"
#include "rhai/format.hpp"
#include "rhai/lexer.hpp"

namespace rhai {
namespace {

constexpr const char* kFnNotGlobal =
    "Function definitions must be at global level and cannot be inside a block or another function";

struct ParseError {
    Error error;
};

struct Name {
    std::string name;
    int slot;
    bool constant;
    const Value* value = nullptr;  // a constant's, when the compiler knows it
};

struct Capture {
    std::string name;
    CaptureSource source;
    bool constant;
};

struct FnCtx {
    FnCtx* parent = nullptr;
    bool closure = false;
    bool is_function = false;  // `this` is allowed
    std::vector<Name> names;
    int next_slot = 0;
    int max_slots = 0;
    std::vector<Capture> captures;
    std::vector<std::pair<std::string, Position>> externals;  // a closure's: see note_external
    std::uint32_t depth_limit = 64;
    const std::vector<std::pair<std::string, int>>* outer = nullptr;
    int loops = 0;        // loops around the code being read, for `break` and `continue`
    bool in_catch = false;  // inside a catch block (and no try block in it): `throw;` throws again
    bool in_body = false;   // the function's (or script's) own block is open
    bool in_inner = false;  // a block inside that one is open
    std::size_t block_names = 0;  // names declared before the innermost block, for eval's shadowing
};

enum class RefKind { None, Local, Capture, Outer };
struct Ref {
    RefKind kind = RefKind::None;
    int index = 0;
    bool constant = false;
};

// ---- operation counts: what each node counts when it runs, as the language counts it.

bool call_like(EK k) { return k == EK::Call || k == EK::Binary || k == EK::Neg || k == EK::Plus || k == EK::Not; }
bool chain_link(EK k) { return k == EK::Prop || k == EK::Index || k == EK::MethodCall; }
bool variable_node(EK k) {
    return k == EK::Local || k == EK::Capture || k == EK::Outer || k == EK::DynVar || k == EK::This;
}

void cost_expr(Expr& e);
void cost_stmt(Expr& s);

void cost_statements(Expr& block) {
    for (auto& k : block.kids) cost_stmt(*k);
}

// A chain of properties, indexes and method calls: one for the chain, one for each link when its
// arguments are gathered (a lone property, constant index or call without arguments skips that),
// and one for each property or index taken; calls count when they run.
void cost_chain(Expr& top, bool assignment) {
    std::vector<Expr*> links;
    Expr* root = &top;
    while (chain_link(root->kind)) {
        links.push_back(root);
        root = root->kids[0].get();
    }
    const bool lone = links.size() == 1 &&
                      (top.kind == EK::Prop || (top.kind == EK::Index && top.kids[1]->kind == EK::Const) ||
                       (top.kind == EK::MethodCall && top.kids.size() == 1));
    std::size_t taken = 0;
    for (Expr* link : links) {
        link->ops = 0;
        if (link->kind != EK::MethodCall) ++taken;
        for (std::size_t i = 1; i < link->kids.size(); ++i) cost_expr(*link->kids[i]);
    }
    if (lone && top.kind == EK::Index) top.kids[1]->ops = 0;
    const std::size_t gathered = lone ? 0 : links.size();
    // An assignment counts itself and the variable it starts from instead of the chain.
    top.ops = static_cast<std::uint8_t>(std::min<std::size_t>(255, (assignment ? 2 : 1) + gathered + taken));
    if (!assignment) cost_expr(*root);
}

// Statements that define, assign, import or leave: they stand for no value.
bool definition_or_jump(EK k) {
    return k == EK::Let || k == EK::Assign || k == EK::Break || k == EK::Continue || k == EK::Return || k == EK::Throw ||
           k == EK::Import;
}

void cost_expr(Expr& e) {
    if (definition_or_jump(e.kind)) {
        cost_stmt(e);
        return;
    }
    switch (e.kind) {
    case EK::Prop:
    case EK::Index:
    case EK::MethodCall: cost_chain(e, false); return;
    case EK::Block:
        e.ops = 1;
        cost_statements(e);
        return;
    case EK::If:
    case EK::Switch:
    case EK::While:
    case EK::Loop:
    case EK::Do:
    case EK::For:
    case EK::Try:
        cost_stmt(e);
        ++e.ops;  // the statement inside an expression
        return;
    case EK::Nop: cost_stmt(e); return;
    case EK::Closure:
        e.ops = static_cast<std::uint8_t>(e.capture_sources.empty() ? 1 : std::min<std::size_t>(255, 4 + e.capture_sources.size()));
        if (e.closure->body->kind == EK::Block) cost_statements(*e.closure->body);
        else cost_stmt(*e.closure->body);
        return;
    case EK::Neg:
    case EK::Plus: e.ops = 2; break;  // a function of the library, not a built-in operator
    default: e.ops = 1; break;
    }
    for (auto& k : e.kids)
        if (k) cost_expr(*k);
    if (e.default_arm) cost_expr(*e.default_arm);
}

// Whether the text being read is optimised (see CompileOptions::optimize).
thread_local bool optimized_costs = true;

// An arm that is a statement without braces runs as a block of that one statement; unoptimised,
// an expression there is such a statement too.
void cost_arm(Expr& body) {
    cost_expr(body);
    int extra = definition_or_jump(body.kind) ? 1 : 0;
    if (!optimized_costs && body.kind != EK::Block) extra = definition_or_jump(body.kind) ? 1 : 2;
    body.ops = static_cast<std::uint8_t>(std::min(255, body.ops + extra));
}

void cost_stmt(Expr& s) {
    switch (s.kind) {
    case EK::Nop: s.ops = 0; return;
    case EK::Block: {
        // A block without variables of its own is run as part of the block around it.
        bool scoped = false;
        for (auto& k : s.kids) scoped = scoped || k->kind == EK::Let;
        s.ops = scoped ? 1 : 0;
        cost_statements(s);
        return;
    }
    case EK::Assign: {
        Expr& target = *s.kids[0];
        if (variable_node(target.kind)) {
            s.ops = 2;
        } else {
            cost_chain(target, true);
            s.ops = target.ops;
            target.ops = 0;
        }
        cost_expr(*s.kids[1]);
        return;
    }
    case EK::If: {
        // the optimiser makes `if c {}` with nothing in its branches the statement `c`, where a
        // call counts only for itself
        bool empty = true;
        for (std::size_t i = 1; i < s.kids.size(); ++i) empty = empty && s.kids[i]->kind == EK::Block && s.kids[i]->kids.empty();
        s.ops = empty && optimized_costs && call_like(s.kids[0]->kind) ? 0 : 1;
        cost_expr(*s.kids[0]);
        for (std::size_t i = 1; i < s.kids.size(); ++i) {
            if (s.kids[i]->kind == EK::Block) cost_statements(*s.kids[i]);
            else cost_stmt(*s.kids[i]);
        }
        return;
    }
    case EK::Switch:
        s.ops = 1;
        cost_expr(*s.kids[0]);
        for (auto& arm : *s.arms) {
            if (arm.guard) cost_expr(*arm.guard);
            cost_arm(*arm.body);
        }
        if (s.default_arm) cost_arm(*s.default_arm);
        return;
    case EK::While:
    case EK::Loop:
    case EK::Do:
    case EK::For:
    case EK::Try:
        s.ops = 1;
        for (auto& k : s.kids) {
            if (k->kind == EK::Block) cost_statements(*k);
            else cost_expr(*k);
        }
        return;
    case EK::Let:
    case EK::Break:
    case EK::Continue:
    case EK::Return:
    case EK::Throw:
    case EK::Import:
        s.ops = 1;
        for (auto& k : s.kids) cost_expr(*k);
        return;
    default:
        cost_expr(s);
        // an expression standing as a statement; a call is one of its own where the optimiser ran
        if ((!call_like(s.kind) || !optimized_costs) && s.ops < 255) ++s.ops;
        return;
    }
}

// ---- statements the language's optimiser removes: those whose running can change nothing.

bool variable_read(const Expr& e) {
    switch (e.kind) {
    case EK::Local:
    case EK::Capture:
    case EK::Outer:
    case EK::DynVar:
    case EK::GlobalVar: return true;
    case EK::ModulePath: return !e.flag;
    default: return false;
    }
}

// A statement without effects. Reading a variable counts as none, even one that is not there;
// a loop counts only when it surely ends, and a `for` only over a constant: another fails on
// what cannot be walked.
bool pure(const Expr& s) {
    auto all = [](const Expr& block) {
        for (const auto& k : block.kids)
            if (!pure(*k)) return false;
        return true;
    };
    auto body = [&](const Expr& b) { return b.kind == EK::Block ? all(b) : pure(b); };
    switch (s.kind) {
    case EK::Nop:
    case EK::Const: return true;
    case EK::Closure: return s.capture_sources.empty();  // a constant pointer
    case EK::Block: return all(s);
    case EK::If:
        for (const auto& k : s.kids)
            if (!body(*k)) return false;
        return true;
    case EK::While: return s.kids[0]->kind == EK::Const && s.kids[0]->value.is_bool() && !s.kids[0]->value.as_bool();
    case EK::Do:
        return s.kids[1]->kind == EK::Const && s.kids[1]->value.is_bool() && s.kids[1]->value.as_bool() == s.flag &&
               body(*s.kids[0]);
    case EK::For: return s.kids[0]->kind == EK::Const && body(*s.kids[1]);
    case EK::Try: return body(*s.kids[0]);
    default: return variable_read(s);
    }
}

// Inside a block, a definition whose value is a constant, and an import by a constant path,
// vanish with the block.
bool pure_inside(const Expr& s) {
    if (s.kind == EK::Let) return s.kids.empty() || s.kids[0]->kind == EK::Const;
    if (s.kind == EK::Import) return s.kids[0]->kind == EK::Const;
    return pure(s);
}

bool gives_value(const Expr& s) {
    switch (s.kind) {
    case EK::Nop:
    case EK::While:
    case EK::Loop:
    case EK::Do:
    case EK::For:
    case EK::Try: return false;
    default: return !definition_or_jump(s.kind);
    }
}

void optimize_expr(Expr& e);
void optimize_block(Expr& block, bool keep_value, bool inner);
void optimize_stmt(Expr& s, bool keep_value);

bool constant_bool(const Expr& e) { return e.kind == EK::Const && e.value.is_bool(); }

// A statement that the optimiser leaves nothing of: unit where its value is used.
void become_unit(Expr& s, bool keep_value) {
    Expr nothing;
    nothing.kind = keep_value ? EK::Const : EK::Nop;
    nothing.pos = s.pos;
    s = std::move(nothing);
}

// `if` on a constant is the branch it takes, and a block of one expression in a place whose
// value is used is that expression, as the language's optimiser leaves them.
void take_branch(Expr& s, bool keep_value) {
    ExprPtr taken = s.kids[0]->value.as_bool() ? std::move(s.kids[1]) : s.kids.size() > 2 ? std::move(s.kids[2]) : nullptr;
    if (!taken) {
        become_unit(s, keep_value);
        return;
    }
    if (keep_value && taken->kind == EK::Block && taken->kids.size() == 1 && gives_value(*taken->kids[0]) &&
        taken->kids[0]->kind != EK::Let)
        taken = std::move(taken->kids[0]);
    Expr branch = std::move(*taken);
    s = std::move(branch);
    optimize_stmt(s, keep_value);
}

// A statement's blocks, and the expressions in it.
void optimize_stmt(Expr& s, bool keep_value) {
    auto sub = [](Expr& b, bool keep) {
        if (b.kind == EK::Block) optimize_block(b, keep, true);
        else optimize_expr(b);
    };
    switch (s.kind) {
    case EK::Block: optimize_block(s, keep_value, true); return;
    case EK::If:
        optimize_expr(*s.kids[0]);
        if (constant_bool(*s.kids[0])) {
            take_branch(s, keep_value);
            return;
        }
        for (std::size_t i = 1; i < s.kids.size(); ++i) {
            if (s.kids[i]->kind == EK::If) optimize_stmt(*s.kids[i], keep_value);
            else sub(*s.kids[i], keep_value);
        }
        return;
    case EK::While:
        optimize_expr(*s.kids[0]);
        if (constant_bool(*s.kids[0]) && !s.kids[0]->value.as_bool()) {
            become_unit(s, keep_value);
            return;
        }
        // `while true` is a loop: its condition is never worked out
        if (constant_bool(*s.kids[0])) {
            s.kind = EK::Loop;
            s.kids.erase(s.kids.begin());
            sub(*s.kids[0], false);
            return;
        }
        sub(*s.kids[1], false);
        return;
    case EK::Loop:
    case EK::Do:
    case EK::For:
        for (auto& k : s.kids) sub(*k, false);
        return;
    case EK::Try:
        for (auto& k : s.kids) sub(*k, false);
        return;
    default: optimize_expr(s); return;
    }
}

// Blocks inside an expression keep their value; closures are bodies of their own.
void optimize_expr(Expr& e) {
    switch (e.kind) {
    case EK::Block: optimize_block(e, true, true); return;
    case EK::If:
    case EK::While:
    case EK::Loop:
    case EK::Do:
    case EK::For:
    case EK::Try: optimize_stmt(e, true); return;
    case EK::Closure:
        if (e.closure->body->kind == EK::Block) optimize_block(*e.closure->body, true, false);
        else optimize_expr(*e.closure->body);
        return;
    default: break;
    }
    for (auto& k : e.kids)
        if (k) optimize_expr(*k);
    if (e.arms)
        for (auto& arm : *e.arms) {
            if (arm.guard) optimize_expr(*arm.guard);
            optimize_expr(*arm.body);
        }
    if (e.default_arm) optimize_expr(*e.default_arm);
}

// Removes the statements of a block that change nothing, as the language's optimiser does,
// until none is left to remove. `keep_value`: the block's last value is used.
void optimize_block(Expr& block, bool keep_value, bool inner) {
    auto& stmts = block.kids;
    for (std::size_t i = 0; i < stmts.size(); ++i) optimize_stmt(*stmts[i], keep_value && i + 1 == stmts.size());
    auto removable = [inner](const Expr& s) { return inner ? pure_inside(s) : pure(s); };
    for (bool changed = true; changed;) {
        changed = false;
        // Past the last statement that could be seen afterwards, what vanishes in the block goes.
        std::size_t stop = 0;
        for (std::size_t i = stmts.size(); i-- > 0;) {
            const Expr& s = *stmts[i];
            const bool constant_let = s.kind == EK::Let && (s.kids.empty() || s.kids[0]->kind == EK::Const);
            if (!removable(s) || constant_let || (s.kind != EK::Nop && s.kind != EK::Const && gives_value(s) && variable_read(s))) {
                stop = i;
                break;
            }
        }
        for (std::size_t i = 0; i < stmts.size();) {
            if (keep_value && i + 1 >= stmts.size()) break;
            const bool past = removable(*stmts[i]) && i >= stop;
            if (past || pure(*stmts[i])) {
                if (!past && i < stop) --stop;
                stmts.erase(stmts.begin() + static_cast<std::ptrdiff_t>(i));
                changed = true;
            } else {
                ++i;
            }
        }
        // A last statement without a value and without effects goes too.
        while (!stmts.empty() && !gives_value(*stmts.back()) && stmts.back()->kind != EK::Nop && removable(*stmts.back())) {
            if (keep_value && stmts.size() >= 2 && gives_value(*stmts[stmts.size() - 2])) stmts.back()->kind = EK::Nop;
            else stmts.pop_back();
            changed = true;
        }
        while (!keep_value && !stmts.empty() && removable(*stmts.back())) {
            stmts.pop_back();
            changed = true;
        }
    }
}

class Parser {
public:
    Parser(std::vector<Token> toks, const CompileOptions& opts) : toks_(std::move(toks)), opts_(opts) {}

    std::shared_ptr<AstData> parse_all(std::string source) {
        auto ast = std::make_shared<AstData>();
        ast_ = ast.get();
        ast->source = std::move(source);
        FnCtx top;
        top.in_body = true;
        top.depth_limit = opts_.max_expr_depth;
        top.outer = opts_.outer;
        top.next_slot = opts_.first_slot;
        top.max_slots = opts_.first_slot;
        ctx_ = &top;
        auto block = node(EK::Block, peek().pos);
        while (peek().kind != Tok::End) {
            if (accept(Tok::Semi)) continue;
            bool needs_semi = false;
            ExprPtr s = parse_statement(true, needs_semi);
            if (s->kind != EK::Nop) block->kids.push_back(std::move(s));
            if (needs_semi && peek().kind != Tok::End) expect(Tok::Semi, "Expecting ';' to terminate this statement");
        }
        finish(block);
        if (fn_in_eval_) fail(kFnNotGlobal, Position{});
        for (const Name& n : top.names) {
            if (n.constant) ast->global_consts[n.name] = n.slot;
            if (!n.name.empty()) ast->top_names.emplace_back(n.name, n.slot);
        }
        // calls are resolved before the optimiser may drop some of them
        for (Expr* call : calls_) call->script_fn = ast->find(call->name, call->kids.size());
        calls_.clear();
        if (opts_.optimize) {
            optimize_block(*block, true, false);
            for (auto& f : ast->functions) optimize_block(*f->body, true, false);
            // constant closures are values, which the passes over the tree do not open
            for (const auto& c : constant_closures_) {
                if (c->body->kind == EK::Block) optimize_block(*c->body, true, false);
                else optimize_expr(*c->body);
            }
        }
        ast->global_namespace = !ast->functions.empty() || anon_count_ > 0;
        optimized_costs = opts_.optimize;
        cost_statements(*block);
        for (auto& f : ast->functions) cost_statements(*f->body);
        for (const auto& c : constant_closures_) {
            if (c->body->kind == EK::Block) cost_statements(*c->body);
            else cost_stmt(*c->body);
        }
        optimized_costs = true;
        ast->main = std::move(block);
        ast->main_slots = top.max_slots;
        return ast;
    }

    // Why the compiler refuses a name it meets where a function's name stands; empty when it takes it.
    static std::string refused_name(std::string_view name) {
        // the symbols of other languages that the reading refuses with a hint are symbols too
        static constexpr std::string_view foreign[] = {"===", "!==", "::<", "->", "<-", ":=", "(*", "*)"};
        if (std::find(std::begin(foreign), std::end(foreign), name) != std::end(foreign))
            return "'" + std::string(name) + "' is a reserved symbol";
        auto toks = tokenize(name);
        if (toks.size() != 2 || toks[1].kind != Tok::End) return {};
        const Token& t = toks[0];
        if (t.kind == Tok::Reserved || (t.kind == Tok::Ident && t.text == "_")) return "'" + t.text + "' is a reserved symbol";
        if (t.kind >= Tok::LParen && t.kind <= Tok::XorAssign) return "'" + std::string(name) + "' is a reserved symbol";
        const bool word = t.kind == Tok::Ident ? reserved_word(t.text) || keyword_function(t.text)
                                               : t.kind >= Tok::Let && t.kind <= Tok::This;
        return word ? "'" + std::string(name) + "' is a reserved keyword" : std::string();
    }

private:
    std::vector<Token> toks_;
    std::size_t at_ = 0;
    std::size_t folds_ = 0;  // operators on constants worked out so far
    std::size_t worked_texts_ = 0;  // back-tick texts with `${...}` written out while compiling
    bool fn_in_eval_ = false;  // a function or closure in a text given to eval
    std::vector<std::shared_ptr<FnDef>> constant_closures_;  // closures made constants (see parse_all)
    const CompileOptions& opts_;
    FnCtx* ctx_ = nullptr;
    AstData* ast_ = nullptr;
    std::uint32_t recursion_ = 0;
    std::uint32_t level_ = 0;  // how deep the reading is, as the language counts it (see Up)
    std::vector<Expr*> calls_;
    std::uint64_t anon_count_ = 0;
    const char* stack_floor_ = native_stack_floor();

    // ---- tokens
    // The next token; a malformed one fails the parse with its error when it is reached.
    const Token& peek() const {
        const Token& t = toks_[std::min(at_, toks_.size() - 1)];
        if (t.kind == Tok::LexError) throw ParseError{Error::make(ErrorKind::Syntax, t.text, t.pos)};
        return t;
    }
    const Token& peek(std::size_t k) const { return k == 0 ? peek() : toks_[std::min(at_ + k, toks_.size() - 1)]; }
    const Token& next() {
        const Token& t = peek();
        if (at_ + 1 < toks_.size()) ++at_;
        return t;
    }
    bool accept(Tok k) {
        if (peek().kind != k) return false;
        next();
        return true;
    }
    [[noreturn]] void fail(std::string msg, Position pos) {
        throw ParseError{Error::make(ErrorKind::Syntax, std::move(msg), pos)};
    }
    const Token& expect(Tok k, std::string_view msg) {
        if (peek().kind != k) fail(std::string(msg), peek().pos);
        return next();
    }
    // The words of the language's own statements and values; `switch` is not among those it
    // names as such where a name is wanted.
    static bool keyword_token(Tok k) { return k >= Tok::Let && k <= Tok::This && k != Tok::Switch; }
    [[noreturn]] void reserved_keyword(const Token& t) {
        fail("'" + (t.kind == Tok::This ? std::string("this") : t.text) + "' is a reserved keyword", t.pos);
    }
    // A name the script declares (variable, constant, parameter): not a word the language keeps
    // for itself, and not one that starts with an underscore. `otherwise` is the error for a
    // token that is no word at all.
    std::string expect_name(std::string_view otherwise = "Expecting name of a variable") {
        const Token& t = peek();
        if (t.kind == Tok::Ident && t.text != "_") {
            if (reserved_word(t.text) || keyword_function(t.text)) reserved_keyword(t);
            if (t.text.starts_with('_')) fail("Variable name is not proper: '" + t.text + "'", t.pos);
            return next().text;
        }
        if (t.kind == Tok::This) reserved_keyword(t);
        if (keyword_token(t.kind)) fail("Expecting name of a variable", t.pos);
        fail(std::string(otherwise), t.pos);
    }
    // The name after a dot; a word the language keeps may name a method it calls itself.
    std::string property_name() {
        const Token& t = peek();
        if (t.kind == Tok::Ident && !t.text.starts_with('_')) {
            const bool call = peek(1).kind == Tok::LParen;
            if (reserved_word(t.text) || (keyword_function(t.text) && !call)) reserved_keyword(t);
            return next().text;
        }
        if (t.kind == Tok::This) reserved_keyword(t);
        if (t.kind == Tok::Reserved) fail("'" + t.text + "' is a reserved symbol", t.pos);
        fail("Expecting name of a property", t.pos);
    }
    // Words kept for later versions of the language.
    static bool reserved_word(std::string_view w) {
        static constexpr std::string_view words[] = {
            "var", "static", "shared", "goto", "match", "case", "public", "protected", "new", "use", "with",
            "module", "package", "super", "spawn", "thread", "go", "sync", "async", "await", "yield", "default",
            "void", "null", "nil", "is"};
        return std::find(std::begin(words), std::end(words), w) != std::end(words);
    }
    // Functions the language treats itself; their names are for calling only.
    static bool keyword_function(std::string_view w) {
        static constexpr std::string_view words[] = {"Fn", "call", "curry", "eval", "type_of", "print", "debug",
                                                     "is_def_var", "is_def_fn", "is_shared"};
        return std::find(std::begin(words), std::end(words), w) != std::end(words);
    }

    // ---- nodes and depth
    static ExprPtr node(EK k, Position pos) {
        auto e = std::make_unique<Expr>();
        e->kind = k;
        e->pos = pos;
        return e;
    }
    void finish(ExprPtr& e) {
        std::uint16_t d = 0;
        for (auto& k : e->kids)
            if (k) d = std::max(d, k->depth);
        if (e->default_arm) d = std::max(d, e->default_arm->depth);
        if (e->arms)
            for (auto& a : *e->arms) {
                if (a.guard) d = std::max(d, a.guard->depth);
                d = std::max(d, a.body->depth);
            }
        e->depth = static_cast<std::uint16_t>(d + 1);
    }
    struct Enter {
        Parser& p;
        Enter(Parser& parser, Position pos) : p(parser) {
            char probe = 0;
            if (++p.recursion_ > 3 * p.ctx_->depth_limit + 8 || (p.stack_floor_ && &probe < p.stack_floor_))
                p.fail("Expression exceeds maximum complexity", pos);
        }
        ~Enter() { --p.recursion_; }
    };
    // The language counts how deep its reading of the text goes, in steps of its own (a block,
    // a statement, an expression, an operator in a row, a link of a chain, ...), and refuses to
    // go past its limit: at most 64 steps at the top, 32 in a function. A guard holds the steps
    // it took until the reading it stands for returns.
    struct Up {
        Parser& p;
        std::uint32_t n = 0;
        Up(Parser& parser, Position pos, std::uint32_t steps = 1) : p(parser) { add(pos, steps); }
        Up(const Up&) = delete;
        Up& operator=(const Up&) = delete;
        void add(Position pos, std::uint32_t steps = 1) {
            for (std::uint32_t i = 0; i < steps; ++i) {
                if (p.level_ >= p.ctx_->depth_limit) p.fail("Expression exceeds maximum complexity", pos);
                ++p.level_;
                ++n;
            }
        }
        void release() {
            p.level_ -= n;
            n = 0;
        }
        ~Up() { p.level_ -= n; }
    };

    // ---- scopes
    int declare(const std::string& name, bool constant) {
        int slot = ctx_->next_slot++;
        ctx_->max_slots = std::max(ctx_->max_slots, ctx_->next_slot);
        ctx_->names.push_back({name, slot, constant});
        return slot;
    }
    struct ScopeMark {
        std::size_t names;
        int next_slot;
    };
    ScopeMark mark() const { return {ctx_->names.size(), ctx_->next_slot}; }
    void release(ScopeMark m) {
        ctx_->names.resize(m.names);
        ctx_->next_slot = m.next_slot;
    }
    static Ref resolve_in(FnCtx* c, const std::string& name) {
        for (auto it = c->names.rbegin(); it != c->names.rend(); ++it)
            if (it->name == name) return {RefKind::Local, it->slot, it->constant};
        for (std::size_t k = 0; k < c->captures.size(); ++k)
            if (c->captures[k].name == name) return {RefKind::Capture, static_cast<int>(k), c->captures[k].constant};
        if (c->closure && c->parent) {
            Ref r = resolve_in(c->parent, name);
            if (r.kind == RefKind::Local || r.kind == RefKind::Capture) {
                // a constant is handed to the closure as a value, which the closure may change
                c->captures.push_back({name, {r.kind == RefKind::Capture, r.index, r.constant}, false});
                return {RefKind::Capture, static_cast<int>(c->captures.size() - 1), false};
            }
            return r.kind == RefKind::Outer ? Ref{} : r;
        }
        if (c->outer)
            for (auto it = c->outer->rbegin(); it != c->outer->rend(); ++it)
                if (it->first == name) return {RefKind::Outer, it->second & ~kConstantSlot, (it->second & kConstantSlot) != 0};
        return {};
    }
    // A name no scope declares, read in closures: each closure around it looks for it when made,
    // unless it is a variable of the text that called eval.
    void note_external(const std::string& name, Position pos) {
        FnCtx* top = ctx_;
        while (top->closure && top->parent) top = top->parent;
        if (top->outer)
            for (const auto& [outer_name, slot] : *top->outer)
                if (outer_name == name) return;
        for (FnCtx* c = ctx_; c->closure; c = c->parent) {
            auto& names = c->externals;
            if (std::none_of(names.begin(), names.end(), [&](const auto& n) { return n.first == name; }))
                names.emplace_back(name, pos);
            if (!c->parent) break;
        }
    }
    ExprPtr var_node(const std::string& name, Position pos) {
        Ref r = resolve_in(ctx_, name);
        ExprPtr e;
        switch (r.kind) {
        case RefKind::Local: e = node(EK::Local, pos); break;
        case RefKind::Capture: e = node(EK::Capture, pos); break;
        case RefKind::Outer: e = node(EK::Outer, pos); break;
        case RefKind::None:
            e = node(EK::DynVar, pos);
            note_external(name, pos);
            break;
        }
        e->slot = r.index;
        e->flag = r.constant;
        e->name = name;
        return e;
    }
    std::unique_ptr<std::vector<std::pair<std::string, int>>> visible_names() const {
        auto v = std::make_unique<std::vector<std::pair<std::string, int>>>();
        for (const Name& n : ctx_->names) v->emplace_back(n.name, n.slot | (n.constant ? kConstantSlot : 0));
        return v;
    }

    // ---- statements
    static bool statement_only(EK k) {
        return k == EK::Let || k == EK::Assign || k == EK::Break || k == EK::Continue || k == EK::Return ||
               k == EK::Throw || k == EK::Import || k == EK::Do;
    }
    static bool block_like(EK k) {
        return k == EK::Block || k == EK::If || k == EK::Switch || k == EK::While || k == EK::Loop ||
               k == EK::For || k == EK::Try || k == EK::Nop;
    }

    ExprPtr parse_block() {
        Enter guard(*this, peek().pos);
        Up up(*this, peek().pos);
        Position pos = expect(Tok::LBrace, "Expecting '{' to start a statement block").pos;
        auto block = node(EK::Block, pos);
        ScopeMark m = mark();
        // a function's body shares the scope of its parameters
        const std::size_t outer_block = ctx_->block_names;
        const bool was_inner = ctx_->in_inner;
        if (ctx_->in_body) {
            ctx_->block_names = ctx_->names.size();
            ctx_->in_inner = true;
        }
        const bool was_body = std::exchange(ctx_->in_body, true);
        struct Leave {
            FnCtx& c;
            std::size_t names;
            bool body;
            bool inner;
            ~Leave() {
                c.block_names = names;
                c.in_body = body;
                c.in_inner = inner;
            }
        } leave{*ctx_, outer_block, was_body, was_inner};
        while (!accept(Tok::RBrace)) {
            if (peek().kind == Tok::End) fail("Expecting '}' to terminate this block", peek().pos);
            if (accept(Tok::Semi)) continue;
            bool needs_semi = false;
            ExprPtr s = parse_statement(false, needs_semi);
            block->kids.push_back(std::move(s));
            if (needs_semi && peek().kind != Tok::RBrace) expect(Tok::Semi, "Expecting ';' to terminate this statement");
        }
        // the slots of the block's own variables, which it lets go of as it ends
        if (ctx_->next_slot > m.next_slot) {
            block->slot = m.next_slot;
            block->slot2 = ctx_->next_slot;
        }
        release(m);
        finish(block);
        return block;
    }

    ExprPtr parse_loop_body() {
        ++ctx_->loops;
        ExprPtr body = parse_block();
        --ctx_->loops;
        return body;
    }

    ExprPtr parse_export(bool top, bool& needs_semi) {
        Position pos = next().pos;
        if (peek().kind == Tok::Ident) {
            // `export x as y, z;` names what a module would offer; a script run on its own offers nothing.
            if (!top || ctx_->parent || ctx_->outer) fail("Export statement can only appear at global level", pos);
            while (true) {
                var_node(expect_name(), peek().pos);
                if (accept(Tok::As)) expect_name();
                if (!accept(Tok::Comma)) break;
            }
            return node(EK::Nop, pos);
        }
        if (peek().kind != Tok::Let && peek().kind != Tok::Const) fail("Expecting name of a variable", peek().pos);
        if (!top || ctx_->parent || ctx_->outer) fail("Export statement can only appear at global level", pos);
        return parse_statement(top, needs_semi);
    }

    ExprPtr parse_statement(bool top, bool& needs_semi) {
        Enter guard(*this, peek().pos);
        const Token& t = peek();
        Position pos = t.pos;
        needs_semi = true;
        // a statement is a step, and a loop, `try` or `import` one more of its own
        Up up(*this, pos, 0);
        switch (t.kind) {
        case Tok::Fn: case Tok::Private: case Tok::Break: case Tok::Continue: case Tok::Return: case Tok::Throw: break;
        case Tok::While: case Tok::Loop: case Tok::Do: case Tok::Try: case Tok::Import: up.add(pos, 2); break;
        default: up.add(pos); break;
        }
        switch (t.kind) {
        case Tok::Let:
        case Tok::Const: {
            bool constant = next().kind == Tok::Const;
            std::string name = expect_name();
            ExprPtr init;
            if (accept(Tok::Assign)) {
                Up value(*this, peek().pos);
                init = parse_expr();
            }
            auto e = node(EK::Let, pos);
            e->flag = constant;
            e->name = name;
            if (init) e->kids.push_back(std::move(init));
            e->slot = declare(name, constant);
            if (constant && e->kids.size() == 1 && e->kids[0]->kind == EK::Const) ctx_->names.back().value = &e->kids[0]->value;
            finish(e);
            return e;
        }
        case Tok::Export: return parse_export(top, needs_semi);
        case Tok::Private:
        case Tok::Fn: {
            if (!top || ctx_->parent) fail(kFnNotGlobal, pos);
            // a text given to eval may hold no function; it is refused once it has been read
            if (ctx_->outer) fn_in_eval_ = true;
            if (t.kind == Tok::Private) {
                next();
                if (peek().kind != Tok::Fn) fail("Expecting 'fn'", peek().pos);
            }
            parse_fn_def();
            needs_semi = false;
            return node(EK::Nop, pos);
        }
        case Tok::If: needs_semi = false; return parse_if();
        case Tok::Switch: needs_semi = false; return parse_switch();
        case Tok::While: {
            next();
            auto e = node(EK::While, pos);
            e->kids.push_back(parse_condition());
            // `while true` is a loop whose condition is never worked out, optimised or not
            const Expr& c = *e->kids[0];
            if (c.kind == EK::Const && c.literal && c.value.is_bool() && c.value.as_bool()) {
                e->kind = EK::Loop;
                e->kids.clear();
            }
            e->kids.push_back(parse_loop_body());
            finish(e);
            needs_semi = false;
            return e;
        }
        case Tok::Loop: {
            next();
            auto e = node(EK::Loop, pos);
            e->kids.push_back(parse_loop_body());
            finish(e);
            needs_semi = false;
            return e;
        }
        case Tok::Do: {
            next();
            auto e = node(EK::Do, pos);
            e->kids.push_back(parse_loop_body());
            if (accept(Tok::Until)) e->flag = true;
            else expect(Tok::While, "Expecting 'while' for the do statement");
            e->kids.push_back(parse_condition());
            finish(e);
            return e;
        }
        case Tok::For: needs_semi = false; return parse_for();
        case Tok::Break:
        case Tok::Continue: {
            if (ctx_->loops == 0)
                fail("Break statement should only be used inside a loop", pos);
            auto e = node(next().kind == Tok::Break ? EK::Break : EK::Continue, pos);
            if (e->kind == EK::Break && starts_expr()) {
                up.add(pos);
                e->kids.push_back(parse_expr());
            }
            finish(e);
            return e;
        }
        case Tok::Return:
        case Tok::Throw: {
            auto e = node(next().kind == Tok::Return ? EK::Return : EK::Throw, pos);
            if (starts_expr() && !statement_keyword(peek().kind)) {
                up.add(pos);
                e->kids.push_back(parse_expr());
            } else {
                e->flag = e->kind == EK::Throw && ctx_->in_catch;
            }
            finish(e);
            return e;
        }
        case Tok::Try: {
            next();
            auto e = node(EK::Try, pos);
            const bool in_catch = ctx_->in_catch;
            ctx_->in_catch = false;
            e->kids.push_back(parse_block());
            ctx_->in_catch = in_catch;
            expect(Tok::Catch, "Expecting 'catch' for the 'try' statement");
            ScopeMark m = mark();
            if (accept(Tok::LParen)) {
                std::string name = expect_name();
                expect(Tok::RParen, "Expecting ')' to enclose the catch variable");
                e->slot = declare(name, false);
            } else {
                e->slot = declare("", false);
            }
            ctx_->in_catch = true;
            e->kids.push_back(parse_block());
            ctx_->in_catch = in_catch;
            release(m);
            finish(e);
            needs_semi = false;
            return e;
        }
        case Tok::Import: {
            next();
            auto e = node(EK::Import, pos);
            e->kids.push_back(parse_expr());
            if (accept(Tok::As)) expect_name();
            finish(e);
            return e;
        }
        case Tok::LBrace: needs_semi = false; return parse_block();
        default: break;
        }
        ExprPtr lhs = parse_expr();
        Op op = Op::None;
        switch (peek().kind) {
        case Tok::Assign: op = Op::None; break;
        case Tok::PlusAssign: op = Op::Add; break;
        case Tok::MinusAssign: op = Op::Sub; break;
        case Tok::StarAssign: op = Op::Mul; break;
        case Tok::SlashAssign: op = Op::Div; break;
        case Tok::PercentAssign: op = Op::Mod; break;
        case Tok::PowAssign: op = Op::Pow; break;
        case Tok::ShlAssign: op = Op::Shl; break;
        case Tok::ShrAssign: op = Op::Shr; break;
        case Tok::AndAssign: op = Op::BitAnd; break;
        case Tok::OrAssign: op = Op::BitOr; break;
        case Tok::XorAssign: op = Op::BitXor; break;
        default:
            if (block_like(lhs->kind)) needs_semi = false;
            return lhs;
        }
        Position apos = next().pos;
        check_assignable(*lhs, op, apos);
        auto e = node(EK::Assign, apos);
        e->op = op;
        ExprPtr rhs = parse_expr();
        // `x = x + y` runs as `x += y`, as the language's optimiser rewrites it.
        if (opts_.optimize && op == Op::None && same_variable(*lhs, rhs) && has_assignment_form(rhs->op)) {
            e->op = rhs->op;
            rhs = std::move(rhs->kids[1]);
        }
        e->kids.push_back(std::move(lhs));
        e->kids.push_back(std::move(rhs));
        finish(e);
        return e;
    }

    static bool same_variable(const Expr& var, const ExprPtr& rhs) {
        if (rhs->kind != EK::Binary) return false;
        const Expr& a = *rhs->kids[0];
        if (a.kind != var.kind) return false;
        if (var.kind == EK::DynVar) return a.name == var.name;
        return (var.kind == EK::Local || var.kind == EK::Capture || var.kind == EK::Outer) && a.slot == var.slot;
    }
    static bool has_assignment_form(Op op) {
        switch (op) {
        case Op::Add: case Op::Sub: case Op::Mul: case Op::Div: case Op::Mod: case Op::Pow:
        case Op::Shl: case Op::Shr: case Op::BitAnd: case Op::BitOr: case Op::BitXor: return true;
        default: return false;
        }
    }

    // A variable, `this`, or properties and elements of one; a constant itself cannot be
    // assigned (its elements fail when the assignment runs). The refusal names the target's place.
    void check_assignable(const Expr& target, Op op, Position op_pos) {
        // a constant the compiler worked out is refused as the expression it was written as
        if (target.kind == EK::Const && target.literal) fail("Cannot assign to a constant value", target.pos);
        const bool logic = target.kind == EK::And || target.kind == EK::Or || target.kind == EK::Coalesce;
        if (logic && op == Op::None) fail("Possibly a typo of '=='?", op_pos);
        const Expr* root = &target;
        while (root->kind == EK::Prop || root->kind == EK::Index) root = root->kids[0].get();
        switch (root->kind) {
        case EK::Local:
        case EK::Capture:
        case EK::DynVar:
            if (root->flag && root == &target) fail("Cannot assign to constant " + root->name, root->pos);
            return;
        case EK::Outer: return;  // the constant of the text that called eval is refused when the assignment runs
        case EK::This:
        case EK::GlobalVar:
        case EK::ModulePath: return;  // a module's variable fails when the assignment runs
        default: fail("Expression cannot be assigned to", root->pos);
        }
    }

    // Keywords that begin a statement and never an expression: `return let` returns nothing.
    static bool statement_keyword(Tok t) {
        switch (t) {
        case Tok::Let: case Tok::Const: case Tok::Break: case Tok::Continue: case Tok::Return: case Tok::Throw:
        case Tok::Try: case Tok::Fn: case Tok::Private: case Tok::Import: case Tok::Export:
            return true;
        default: return false;
        }
    }

    bool starts_expr() const {
        switch (peek().kind) {
        case Tok::Semi: case Tok::RBrace: case Tok::End: case Tok::Comma: case Tok::RParen: case Tok::RBracket:
        case Tok::Arrow:  // `10.. =>`: a switch case's open range
            return false;
        default: return true;
        }
    }

    void parse_fn_def() {
        Position pos = expect(Tok::Fn, "Expecting 'fn'").pos;
        auto def = std::make_shared<FnDef>();
        if (peek().kind == Tok::Str && peek(1).kind == Tok::Dot) {
            def->this_type = next().text;
            next();
        } else if (peek().kind == Tok::Ident && peek(1).kind == Tok::Dot) {
            // a type written as a name is refused where the function's own name would be
            if (reserved_word(peek().text) || keyword_function(peek().text)) reserved_keyword(peek());
            def->this_type = next().text;
            if (def->this_type == "int") def->this_type = "i64";
            else if (def->this_type == "float") def->this_type = "f64";
            next();
        }
        {
            const Token& t = peek();
            if (t.kind == Tok::Ident && (reserved_word(t.text) || keyword_function(t.text))) reserved_keyword(t);
            if (t.kind == Tok::This) fail("'this' is a reserved keyword", t.pos);
            if (t.kind != Tok::Ident || t.text.starts_with('_'))
                fail("Expecting function name in function declaration", t.pos);
            def->name = next().text;
        }
        def->pos = pos;
        expect(Tok::LParen, "Expecting parameters for function " + def->name);
        FnCtx fctx;
        fctx.is_function = true;
        fctx.depth_limit = opts_.max_function_expr_depth;
        FnCtx* saved = ctx_;
        std::uint32_t saved_rec = recursion_;
        recursion_ = 0;
        const std::uint32_t saved_level = std::exchange(level_, 0);
        ctx_ = &fctx;
        Up up(*this, pos);
        const std::string close = "Expecting ')' to close the parameters list of function '" + def->name + "'";
        if (!accept(Tok::RParen)) {
            while (true) {
                const Position at = peek().pos;
                std::string p = expect_name(close);
                for (const auto& q : def->params)
                    if (q == p) fail("Duplicated parameter " + p + " for function " + def->name, at);
                def->params.push_back(p);
                declare(p, false);
                if (accept(Tok::RParen)) break;
                expect(Tok::Comma, "Expecting ',' to separate the parameters of function '" + def->name + "'");
                if (accept(Tok::RParen)) break;
            }
        }
        // a method of one type and a function for any `this` are two functions, whichever comes first
        const FnDef* same = ast_->find(def->name, def->params.size(), def->this_type);
        if (same && same->this_type == def->this_type) {
            const std::size_t n = def->params.size();
            fail("Function " + def->name + " with " +
                     (n == 0 ? std::string("no parameters") : n == 1 ? std::string("1 parameter") : std::to_string(n) + " parameters") +
                     " already exists", pos);
        }
        if (peek().kind != Tok::LBrace) fail("Expecting body statement block for function " + def->name, peek().pos);
        def->body = parse_block();
        def->max_slots = fctx.max_slots;
        up.release();
        ctx_ = saved;
        recursion_ = saved_rec;
        level_ = saved_level;
        ast_->by_name[def->name].push_back(def.get());
        ast_->functions.push_back(std::move(def));
    }

    // A literal that cannot be a condition, or cannot be iterated, is refused while compiling.
    static std::string literal_type(const Expr& e) {
        if (e.kind == EK::Closure) return "Fn";
        if (e.kind == EK::ArrayLit) return "an array";
        if (e.kind == EK::MapLit) return "an object map";
        if (e.kind == EK::Interp) return "a string";
        switch (e.value.type()) {
        case Type::Int: return "a number";
        case Type::Float: return "a floating-point number";
        case Type::Bool: return "a boolean";
        case Type::Char: return "a character";
        case Type::String: return "a string";
        case Type::Array: return "an array";
        case Type::Map: return "an object map";
        case Type::Unit: return "()";
        default: return e.value.type_name();
        }
    }
    void check_condition(const Expr& c) {
        if (!c.literal || (c.kind == EK::Const && c.value.is_bool())) return;
        fail("Expecting a boolean expression, not " + literal_type(c), c.pos);
    }
    void check_iterable(const Expr& c) {
        if (!c.literal || c.kind == EK::Closure || (c.kind == EK::Const && c.value.is_fn_ptr())) return;
        const std::string what = literal_type(c);
        if (what != "a string" && what != "an array") fail("Expecting an iterable value, not " + what, c.pos);
    }
    // The condition of `if`, `while` and `do`.
    ExprPtr parse_condition() {
        if (peek().kind == Tok::LBrace) fail("Expecting a boolean expression", peek().pos);
        ExprPtr c = parse_expr();
        check_condition(*c);
        return known_scalar(std::move(c));
    }

    ExprPtr parse_if() {
        Up up(*this, peek().pos);
        Position pos = expect(Tok::If, "Expecting 'if'").pos;
        auto e = node(EK::If, pos);
        e->kids.push_back(parse_condition());
        e->kids.push_back(parse_block());
        if (accept(Tok::Else)) {
            if (peek().kind == Tok::If) e->kids.push_back(parse_if());
            else e->kids.push_back(parse_block());
        }
        finish(e);
        return e;
    }

    ExprPtr parse_for() {
        Up up(*this, peek().pos);
        Position pos = expect(Tok::For, "Expecting 'for'").pos;
        auto e = node(EK::For, pos);
        std::string var, index;
        if (accept(Tok::LParen)) {
            var = expect_name();
            expect(Tok::Comma, "Expecting ',' after the iteration variable name");
            index = expect_name();
            expect(Tok::RParen, "Expecting ')' to close the iteration variable");
        } else {
            var = expect_name();
        }
        expect(Tok::In, "Expecting 'in' after the iteration variable");
        // the language refuses a block here as it does before a condition
        if (peek().kind == Tok::LBrace) fail("Expecting a boolean expression", peek().pos);
        e->kids.push_back(parse_expr());
        check_iterable(*e->kids.back());
        ScopeMark m = mark();
        e->slot = declare(var, false);
        if (!index.empty()) e->slot2 = declare(index, false);
        e->kids.push_back(parse_loop_body());
        release(m);
        finish(e);
        return e;
    }

    Value constant_pattern(const Expr& e) {
        // a value worked out while compiling (`!true`) is no literal; a range of literals is one
        if (e.kind == EK::Const && (e.literal || e.value.is_range())) return e.value;
        if (e.kind == EK::Binary && (e.op == Op::Range || e.op == Op::RangeIncl) && e.kids[0]->kind == EK::Const &&
            e.kids[1]->kind == EK::Const && e.kids[0]->value.is_int() && e.kids[1]->value.is_int())
            return Value::range(e.kids[0]->value.as_int(), e.kids[1]->value.as_int(), e.op == Op::RangeIncl);
        // array and object map literals of constants, and back-tick strings without interpolation
        if (e.kind == EK::ArrayLit) {
            Array a;
            for (const auto& k : e.kids) a.push_back(constant_pattern(*k));
            return Value(std::move(a));
        }
        if (e.kind == EK::MapLit) {
            Map m;
            for (std::size_t i = 0; i < e.kids.size(); ++i) m.insert_or_assign(e.keys[i], constant_pattern(*e.kids[i]));
            return Value(std::move(m));
        }
        if (e.kind == EK::Interp && e.kids.size() == 1 && e.kids[0]->kind == EK::Const && e.kids[0]->literal)
            return e.kids[0]->value;
        fail("Expecting a literal expression", e.pos);
    }

    // Whatever fails inside a case's expression, the words included, fails as no literal there.
    ExprPtr parse_case_pattern() {
        const Position at = peek().pos;
        // a bar separates a case's values: no closure starts there
        if (peek().kind == Tok::Pipe) fail("Expecting literal expression", at);
        try {
            return parse_binary(136, false);
        } catch (const ParseError&) {
            fail("Expecting literal expression", at);
        }
    }

    ExprPtr parse_switch() {
        Up up(*this, peek().pos);
        Position pos = expect(Tok::Switch, "Expecting 'switch'").pos;
        auto e = node(EK::Switch, pos);
        e->kids.push_back(parse_expr());
        e->arms = std::make_unique<std::vector<SwitchArm>>();
        expect(Tok::LBrace, "Expecting '{' to start a switch block");
        bool after_range = false;
        while (!accept(Tok::RBrace)) {
            if (peek().kind == Tok::End) fail("Expecting ')' to end this switch block", peek().pos);
            if (e->default_arm) fail("Default switch case must be the last", peek().pos);
            SwitchArm arm;
            bool is_default = false;
            if (peek().kind == Tok::Ident && peek().text == "_") {
                next();
                is_default = true;
            } else {
                while (true) {
                    const std::size_t folds = folds_ + worked_texts_;
                    Up pattern(*this, peek().pos);  // an expression's step
                    ExprPtr p = parse_case_pattern();
                    // a case is a literal: an operator the compiler works out does not make one
                    if (folds_ + worked_texts_ != folds)
                        fail("Expecting a literal expression", p->pos);
                    Value v = constant_pattern(*p);
                    // numbers are looked up before ranges, so a number after a range would never be reached in order
                    if (after_range && (v.is_int() || v.is_float())) fail("Numeric switch case cannot follow a range case", p->pos);
                    // an empty range matches nothing and is left out
                    const bool empty_range = v.is_range() && (v.type() == Type::Range ? v.range_start() >= v.range_end()
                                                                                     : v.range_start() > v.range_end());
                    after_range = after_range || (v.is_range() && !empty_range);
                    arm.patterns.push_back(std::move(v));
                    if (!accept(Tok::Pipe)) break;
                }
            }
            if (accept(Tok::If)) {
                if (is_default) fail("This switch case cannot have a condition", peek().pos);
                arm.guard = parse_condition();
            }
            expect(Tok::Arrow, "Expecting '=>' in this switch case");
            bool block = peek().kind == Tok::LBrace;
            bool needs_semi = false;
            Up body(*this, peek().pos, block ? 1 : 0);  // the statement's step, which a block takes here itself
            arm.body = block ? parse_block() : parse_statement(false, needs_semi);
            if (is_default) e->default_arm = std::move(arm.body);
            else e->arms->push_back(std::move(arm));
            if (!accept(Tok::Comma) && !block && peek().kind != Tok::RBrace)
                fail(peek().kind == Tok::End ? "Expecting ')' to end this switch block"
                                             : "Expecting ',' to separate the items in this switch block", peek().pos);
        }
        finish(e);
        return e;
    }

    // ---- expressions
    ExprPtr parse_expr() {
        Enter guard(*this, peek().pos);
        Up up(*this, peek().pos);
        return parse_binary(0, false);
    }

    static int precedence(Tok t) {
        switch (t) {
        case Tok::OrOr: case Tok::Pipe: case Tok::Caret: return 30;
        case Tok::AndAnd: case Tok::Amp: return 60;
        case Tok::Eq: case Tok::Ne: return 90;
        case Tok::In: case Tok::NotIn: return 110;
        case Tok::Lt: case Tok::Le: case Tok::Gt: case Tok::Ge: return 130;
        case Tok::DoubleQuestion: return 135;
        case Tok::Range: case Tok::RangeIncl: return 140;
        case Tok::Plus: case Tok::Minus: return 150;
        case Tok::Star: case Tok::Slash: case Tok::Percent: return 180;
        case Tok::Pow: return 190;
        case Tok::Shl: case Tok::Shr: return 210;
        default: return -1;
        }
    }

    static bool flow_statement(Tok t) { return t == Tok::Break || t == Tok::Continue || t == Tok::Return || t == Tok::Throw; }

    // `inner`: the right operand of an operator, which goes a step deeper when an operator that
    // binds tighter follows it; and every operator read takes a step for the operators after it.
    ExprPtr parse_binary(int min_prec, bool inner) {
        ExprPtr lhs = parse_unary();
        Up steps(*this, peek().pos, 0);
        while (true) {
            Tok t = peek().kind;
            if (t == Tok::Reserved) fail("Unknown operator: '" + peek().text + "'", peek().pos);
            int prec = precedence(t);
            if (prec < 0 || prec < min_prec) return lhs;
            Position pos = next().pos;
            if (inner && steps.n == 0) steps.add(pos);
            // ** is right-associative; `a..` runs to the end; `x ?? break` ends the expression
            ExprPtr rhs;
            if ((t == Tok::Range || t == Tok::RangeIncl) && !starts_expr()) {
                rhs = open_bound(pos, INT64_MAX);
            } else if (t == Tok::DoubleQuestion && flow_statement(peek().kind)) {
                bool needs_semi = false;
                rhs = parse_statement(false, needs_semi);
            } else {
                rhs = parse_binary(t == Tok::Pow ? prec : prec + 1, true);
            }
            steps.add(pos);
            if (t == Tok::AndAnd || t == Tok::OrOr) {
                check_condition(*lhs);
                check_condition(*rhs);
            }
            if (opts_.optimize && (t == Tok::AndAnd || t == Tok::OrOr || t == Tok::DoubleQuestion) &&
                worked_out_logic(t, lhs, rhs))
                continue;
            ExprPtr e;
            switch (t) {
            case Tok::OrOr: e = node(EK::Or, pos); break;
            case Tok::AndAnd: e = node(EK::And, pos); break;
            case Tok::DoubleQuestion: e = node(EK::Coalesce, pos); break;
            default: {
                e = node(EK::Binary, pos);
                switch (t) {
                case Tok::Pipe: e->op = Op::BitOr; break;
                case Tok::Caret: e->op = Op::BitXor; break;
                case Tok::Amp: e->op = Op::BitAnd; break;
                case Tok::Eq: e->op = Op::Eq; break;
                case Tok::Ne: e->op = Op::Ne; break;
                case Tok::In: e->op = Op::In; break;
                case Tok::NotIn: e->op = Op::NotIn; break;
                case Tok::Lt: e->op = Op::Lt; break;
                case Tok::Le: e->op = Op::Le; break;
                case Tok::Gt: e->op = Op::Gt; break;
                case Tok::Ge: e->op = Op::Ge; break;
                case Tok::Range: e->op = Op::Range; break;
                case Tok::RangeIncl: e->op = Op::RangeIncl; break;
                case Tok::Plus: e->op = Op::Add; break;
                case Tok::Minus: e->op = Op::Sub; break;
                case Tok::Star: e->op = Op::Mul; break;
                case Tok::Slash: e->op = Op::Div; break;
                case Tok::Percent: e->op = Op::Mod; break;
                case Tok::Pow: e->op = Op::Pow; break;
                case Tok::Shl: e->op = Op::Shl; break;
                case Tok::Shr: e->op = Op::Shr; break;
                default: break;
                }
            }
            }
            e->kids.push_back(std::move(lhs));
            e->kids.push_back(std::move(rhs));
            // `x in c` is a call of `contains(c, x)`: the container is worked out first
            if (t == Tok::In || t == Tok::NotIn) std::swap(e->kids[0], e->kids[1]);
            e->ordered = !cannot_write(*e->kids[1]);
            if (e->kind == EK::Binary)
                for (auto& k : e->kids) k = literal_argument(std::move(k));
            finish(e);
            lhs = fold(std::move(e));
        }
    }

    // What the optimiser leaves of `a && b`, `a || b` and `a ?? b` with a constant side, in lhs;
    // false when it keeps the operator.
    bool worked_out_logic(Tok t, ExprPtr& lhs, ExprPtr& rhs) {
        lhs = known_scalar(std::move(lhs));
        rhs = known_scalar(std::move(rhs));
        if (t == Tok::DoubleQuestion) {
            // a constant before `??` is the value, or unit gives way to what follows
            if (lhs->kind != EK::Const || definition_or_jump(rhs->kind)) return false;
            if (lhs->value.is_unit()) lhs = std::move(rhs);
            else leave_out(std::move(rhs));
            return true;
        }
        // a constant that cannot change the outcome goes: `x && true` is x, whatever x is
        const bool identity = t == Tok::AndAnd;
        auto is_identity = [&](const Expr& x) { return x.kind == EK::Const && x.value.is_bool() && x.value.as_bool() == identity; };
        auto decides = [&](const Expr& x) { return x.kind == EK::Const && x.value.is_bool() && x.value.as_bool() != identity; };
        if (is_identity(*rhs)) return true;
        // and so does a constant before the constant that decides it: `c || true` is true
        if (is_identity(*lhs) || (lhs->kind == EK::Const && decides(*rhs))) {
            lhs = std::move(rhs);
            return true;
        }
        // a constant that decides it first leaves the rest unread: `false && x` is false
        if (!decides(*lhs)) return false;
        leave_out(std::move(rhs));
        return true;
    }

    // An expression that surely changes no variable: reads, operators and literals of such.
    static bool cannot_write(const Expr& e) {
        switch (e.kind) {
        case EK::Const: case EK::Local: case EK::Capture: case EK::Outer: case EK::DynVar: case EK::GlobalVar:
        case EK::This: case EK::Binary: case EK::And: case EK::Or: case EK::Coalesce: case EK::Neg: case EK::Not:
        case EK::Plus: case EK::Prop: case EK::Index: case EK::ArrayLit: case EK::MapLit: case EK::Interp: break;
        default: return false;
        }
        return std::all_of(e.kids.begin(), e.kids.end(), [](const ExprPtr& k) { return !k || cannot_write(*k); });
    }

    // A call whose first argument is a variable reads it after the other arguments, as the
    // language does: which matters when one of them changes it, or fails where it is missing.
    static bool first_read_last(const Expr& call) { return call.kids.size() >= 2 && variable_read(*call.kids[0]); }

    // An expression the compiler leaves out while parsing: the calls in it are resolved after the
    // whole script is read, and must not be looked for in freed nodes then.
    void leave_out(ExprPtr e) {
        std::unordered_set<const Expr*> gone;
        collect_nodes(*e, gone);
        std::erase_if(calls_, [&](const Expr* c) { return gone.contains(c); });
    }

    static void collect_nodes(const Expr& e, std::unordered_set<const Expr*>& into) {
        into.insert(&e);
        for (const ExprPtr& k : e.kids)
            if (k) collect_nodes(*k, into);
        if (e.arms)
            for (const SwitchArm& a : *e.arms) {
                if (a.guard) collect_nodes(*a.guard, into);
                if (a.body) collect_nodes(*a.body, into);
            }
        if (e.default_arm) collect_nodes(*e.default_arm, into);
        if (e.closure && e.closure->body) collect_nodes(*e.closure->body, into);
    }

    // An operator on two constants is worked while compiling, as the language's optimiser does.
    ExprPtr fold(ExprPtr e) {
        if (e->kind != EK::Binary || !opts_.optimize) return e;
        const Value* a = known_value(*e->kids[0]);
        const Value* b = known_value(*e->kids[1]);
        if (!a || !b) return e;
        std::optional<Value> v = fold_constants(e->op, *a, *b);
        if (!v) return e;
        if (e->op != Op::Range && e->op != Op::RangeIncl) ++folds_;
        auto c = node(EK::Const, e->pos);
        c->value = std::move(*v);
        c->depth = e->depth;  // the nesting was read all the same
        return c;
    }

    // Unoptimised, a call takes an argument that is a literal of constants (a list, a map, a range
    // of two integers, Fn("name")) as one value, which counts once where the language counts it.
    ExprPtr literal_argument(ExprPtr e) {
        if (opts_.optimize || e->kind == EK::Const) return e;
        std::optional<Value> v = literal_value(*e);
        if (!v) return e;
        auto c = node(EK::Const, e->pos);
        c->value = std::move(*v);
        c->depth = e->depth;
        c->literal = e->literal;
        leave_out(std::move(e));
        return c;
    }

    static std::optional<Value> literal_value(const Expr& e) {
        switch (e.kind) {
        case EK::Const: return e.value;
        case EK::ArrayLit:
        case EK::MapLit: {
            std::vector<Value> items;
            for (const auto& k : e.kids) {
                std::optional<Value> v = literal_value(*k);
                if (!v) return std::nullopt;
                items.push_back(std::move(*v));
            }
            if (e.kind == EK::ArrayLit) return Value(std::move(items));
            Map m;
            for (std::size_t i = 0; i < items.size(); ++i) m.insert_or_assign(e.keys[i], std::move(items[i]));
            return Value(std::move(m));
        }
        case EK::Binary: {
            if (e.op != Op::Range && e.op != Op::RangeIncl) return std::nullopt;
            const Expr& a = *e.kids[0];
            const Expr& b = *e.kids[1];
            if (a.kind != EK::Const || b.kind != EK::Const || !a.value.is_int() || !b.value.is_int()) return std::nullopt;
            return Value::range(a.value.as_int(), b.value.as_int(), e.op == Op::RangeIncl);
        }
        case EK::Call: {
            if (e.special != Special::MakeFnPtr || e.kids.size() != 1 || e.kids[0]->kind != EK::Const ||
                !e.kids[0]->value.is_string())
                return std::nullopt;
            const std::string& name = e.kids[0]->value.as_string();
            if (!valid_function_name(name) || !refused_name(name).empty()) return std::nullopt;
            FnPtr fp;
            fp.name = name;
            return Value(std::move(fp));
        }
        default: return std::nullopt;
        }
    }

    // A list or map of constants is a constant.
    ExprPtr fold_literal(ExprPtr e) const {
        if (!opts_.optimize) return e;
        for (const auto& k : e->kids)
            if (k->kind != EK::Const) return e;
        auto c = node(EK::Const, e->pos);
        if (e->kind == EK::ArrayLit) {
            Array a;
            for (auto& k : e->kids) a.push_back(k->value);
            c->value = Value(std::move(a));
        } else {
            Map m;
            for (std::size_t i = 0; i < e->kids.size(); ++i) m.insert_or_assign(e->keys[i], e->kids[i]->value);
            c->value = Value(std::move(m));
        }
        return c;
    }

    // The missing end of an open range: `..b` starts at 0, `a..` runs to the end.
    ExprPtr open_bound(Position pos, std::int64_t v) {
        auto e = node(EK::Const, pos);
        e->value = Value(v);
        e->flag = true;
        return e;
    }

    // After these tokens the language reads a minus as an operator even against a number:
    // `switch -1.abs()` is -(1.abs()).
    bool minus_stands_alone() const {
        if (at_ == 0) return false;
        const Tok before = toks_[at_ - 1].kind;
        return before == Tok::Switch || before == Tok::Arrow || before == Tok::Break || before == Tok::Import;
    }

    ExprPtr parse_unary() {
        Enter guard(*this, peek().pos);
        const Token& t = peek();
        Position pos = t.pos;
        // `..b` where an operand belongs: the operand is the range's start, 0, and the `..` is
        // left to whichever operator loop takes it, so `2 + ..3` is `2..3`, as the language reads it.
        if (t.kind == Tok::Range || t.kind == Tok::RangeIncl) return open_bound(pos, 0);
        // A minus written against a number is part of it: `-1.abs()` is 1.
        if (t.kind == Tok::Minus && (peek(1).kind == Tok::Int || peek(1).kind == Tok::Float) &&
            peek(1).pos.line == pos.line && peek(1).pos.column == pos.column + 1 && !minus_stands_alone()) {
            next();
            const Token& number = next();
            if (number.kind == Tok::Int && !number.text.empty()) fail("Invalid number: '" + number.text + "'", pos);
            auto e = node(EK::Const, pos);
            if (number.kind == Tok::Float && number.text == "9223372036854775808") e->value = Value(INT64_MIN);
            else if (number.kind == Tok::Float) e->value = Value(-number.float_value);
            else if (number.int_value == INT64_MIN) e->value = Value(number.int_value);  // `-0x8000000000000000`
            else e->value = Value(-number.int_value);
            e->literal = true;
            return parse_postfix(std::move(e));
        }
        if (t.kind == Tok::Minus || t.kind == Tok::Plus || t.kind == Tok::Bang) {
            Tok k = next().kind;
            ExprPtr operand;
            {
                Up up(*this, pos);
                operand = parse_unary();
            }
            // `+3` is the number as written
            if (k == Tok::Plus && operand->kind == EK::Const && (operand->value.is_int() || operand->value.is_float())) {
                operand->pos = pos;
                return operand;
            }
            if (k == Tok::Minus && operand->kind == EK::Const) {
                if (operand->value.is_int() && operand->value.as_int() != INT64_MIN) {
                    operand->value = Value(-operand->value.as_int());
                    operand->pos = pos;
                    return operand;
                }
                if (operand->value.is_float()) {
                    operand->value = Value(-operand->value.as_float());
                    operand->pos = pos;
                    return operand;
                }
            }
            // `!` before a constant bool is worked out while compiling
            if (opts_.optimize && k == Tok::Bang && operand->kind == EK::Const && operand->value.is_bool()) {
                operand->value = Value(!operand->value.as_bool());
                operand->pos = pos;
                operand->literal = false;
                ++folds_;
                return operand;
            }
            auto e = node(k == Tok::Minus ? EK::Neg : k == Tok::Plus ? EK::Plus : EK::Not, pos);
            e->kids.push_back(std::move(operand));
            finish(e);
            return e;
        }
        return parse_postfix(parse_primary());
    }

    // The arguments of a call to `fn_name`, or the items of an array literal (`fn_name` empty).
    std::vector<ExprPtr> parse_args(Tok close, std::string_view fn_name = {}) {
        std::vector<ExprPtr> args;
        if (accept(close)) return args;
        // the text ends where the first item, or an array's next item, would stand
        auto ended = [&](bool first) {
            if (peek().kind != Tok::End || (!first && close != Tok::RBracket)) return;
            if (close == Tok::RBracket) fail("Expecting ']' to end this array literal", peek().pos);
            fail("Expecting ')' to close the arguments list of this function call '" + std::string(fn_name) + "'", peek().pos);
        };
        ended(true);
        Up list(*this, peek().pos, close == Tok::RParen ? 1 : 0);
        while (true) {
            Up item(*this, peek().pos, close == Tok::RBracket ? 1 : 0);
            args.push_back(parse_expr());
            if (accept(close)) return args;
            if (peek().kind != Tok::Comma) {
                const bool end = peek().kind == Tok::End;
                const std::string name(fn_name);
                if (close == Tok::RBracket)
                    fail(end ? "Expecting ']' to end this array literal" : "Expecting ',' to separate the items of this array literal", peek().pos);
                fail(end ? "Expecting ')' to close the arguments list of this function call '" + name + "'"
                         : "Expecting ',' to separate the arguments to function call '" + name + "'", peek().pos);
            }
            next();
            if (accept(close)) return args;
            ended(false);
        }
    }

    static Special special_of(const std::string& name, bool method) {
        if (method) {
            if (name == "call") return Special::Call;
            if (name == "curry") return Special::Curry;
            if (name == "is_shared") return Special::IsShared;
            return Special::None;
        }
        if (name == "eval") return Special::Eval;
        if (name == "is_def_var") return Special::IsDefVar;
        if (name == "is_def_fn") return Special::IsDefFn;
        if (name == "Fn") return Special::MakeFnPtr;
        if (name == "call") return Special::Call;
        if (name == "curry") return Special::Curry;
        if (name == "is_shared") return Special::IsShared;
        return Special::None;
    }

    // Marks the links of a chain from its first `?.` or `?[` on, and its last link, so that a
    // unit before a `?` ends the whole chain.
    static void mark_chain(Expr& end) {
        bool safe = false;
        std::vector<Expr*> links;
        for (Expr* e = &end; e->kind == EK::Prop || e->kind == EK::Index || e->kind == EK::MethodCall; e = e->kids[0].get()) {
            links.push_back(e);
            if (e->flag) safe = true;
        }
        if (!safe) return;
        for (auto it = links.rbegin(); it != links.rend(); ++it) {
            if ((*it)->flag) safe = false;  // from the first safe link on
            if (!safe) (*it)->chain = 1;
        }
        end.chain = 2;
    }

    // What a literal is, as the compiler tells it apart when it checks an index: "" for any other expression.
    static std::string_view literal_kind(const Expr& e) {
        if (e.kind == EK::ArrayLit) return "array";
        if (e.kind == EK::MapLit) return "map";
        if (e.kind == EK::Interp) return "string";
        if (e.kind != EK::Const) return "";
        const Value& v = e.value;
        return v.is_array() ? "array" : v.is_map() ? "map" : v.is_string() ? "string" : v.is_int() ? "a number"
             : v.is_float() ? "a float" : v.is_char() ? "a character" : v.is_bool() ? "a boolean" : v.is_unit() ? "()" : "";
    }
    // A literal indexed by a literal that cannot index it is refused while compiling.
    void check_literal_index(const Expr& target, const Expr& index) {
        const std::string_view of = literal_kind(target);
        const std::string_view by = literal_kind(index);
        if (by.empty() || by == "array" || by == "map") return;
        if (of == "map") {
            if (by != "string") fail("Object map expects string index, not " + std::string(by), index.pos);
        } else if (of == "array" || of == "string" || of == "a number") {
            if (by == "string") fail("Array, string or bit-field expects numeric index, not a string", index.pos);
            if (by != "a number")
                fail("Array, string or bit-field expects integer index, not " + std::string(by), index.pos);
        }
    }

    ExprPtr parse_postfix(ExprPtr lhs) {
        ExprPtr chain = parse_links(std::move(lhs));
        mark_chain(*chain);
        return chain;
    }

    ExprPtr parse_links(ExprPtr lhs) {
        Up chain(*this, peek().pos, 0);    // each property or method reads the rest one step deeper
        Up indexes(*this, peek().pos, 0);  // and each index of a row of them the next one
        while (true) {
            const Token& t = peek();
            Position pos = t.pos;
            if (t.kind == Tok::Dot || t.kind == Tok::QDot) {
                indexes.release();
                chain.add(pos);
                bool safe = next().kind == Tok::QDot;
                pos = peek().pos;  // the language places a property or method at its name
                std::string name = property_name();
                if (peek().kind == Tok::LParen) {
                    // the functions the language runs itself are no methods, but `call`, `curry`,
                    // `type_of` and `is_shared` are
                    if (name == "Fn" || name == "eval" || name == "print" || name == "debug" || name == "is_def_var" ||
                        name == "is_def_fn")
                        fail("'" + name + "' is a reserved keyword", pos);
                    next();
                    auto e = node(EK::MethodCall, pos);
                    e->flag = safe;
                    e->name = name;
                    e->special = special_of(name, true);
                    e->kids.push_back(std::move(lhs));
                    for (auto& a : parse_args(Tok::RParen, name)) e->kids.push_back(literal_argument(std::move(a)));
                    finish(e);
                    lhs = std::move(e);
                } else {
                    auto e = node(EK::Prop, pos);
                    e->flag = safe;
                    e->name = name;
                    e->kids.push_back(std::move(lhs));
                    finish(e);
                    lhs = std::move(e);
                }
            } else if (t.kind == Tok::LBracket || t.kind == Tok::QBracket) {
                bool safe = next().kind == Tok::QBracket;
                auto e = node(EK::Index, pos);
                e->flag = safe;
                const std::size_t folds = folds_;
                indexes.add(pos);
                ExprPtr index;
                {
                    Up at(*this, peek().pos);
                    index = parse_expr();
                }
                if (folds_ == folds) check_literal_index(*lhs, *index);
                e->kids.push_back(std::move(lhs));
                e->kids.push_back(std::move(index));
                expect(Tok::RBracket, "Expecting ']' for a matching [ in this index expression");
                finish(e);
                lhs = std::move(e);
            } else {
                return lhs;
            }
        }
    }

    // A closure's name: sixteen hex digits after "anon$", as long as the language's own names are,
    // a different one for each closure of the text.
    static std::string closure_name(std::uint64_t n) {
        std::uint64_t z = n * 0x9e3779b97f4a7c15ULL;  // the steps of splitmix64, one to one
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        static constexpr char digits[] = "0123456789abcdef";
        std::string name = "anon$";
        for (int shift = 60; shift >= 0; shift -= 4) name += digits[(z >> shift) & 15];
        return name;
    }

    ExprPtr parse_closure(Position pos) {
        // a closure is a function definition, which a text given to eval may not hold
        const FnCtx* top = ctx_;
        while (top->parent) top = top->parent;
        if (top->outer) fn_in_eval_ = true;
        std::vector<std::string> params;
        if (!accept(Tok::OrOr)) {
            expect(Tok::Pipe, "Expecting '|'");
            if (!accept(Tok::Pipe)) {
                while (true) {
                    const Position at = peek().pos;
                    std::string p = expect_name("Expecting '|' to close the parameters list of anonymous function or closure");
                    // a closure has no name yet where the language names its parameters
                    if (std::find(params.begin(), params.end(), p) != params.end())
                        fail("Duplicated parameter " + p + " for function ", at);
                    params.push_back(std::move(p));
                    if (accept(Tok::Pipe)) break;
                    expect(Tok::Comma, "Expecting ',' to separate the parameters of anonymous function");
                    if (accept(Tok::Pipe)) break;
                }
            }
        }
        auto def = std::make_shared<FnDef>();
        def->name = closure_name(++anon_count_);
        def->pos = pos;
        def->params = params;
        FnCtx cctx;
        cctx.parent = ctx_;
        cctx.closure = true;
        cctx.is_function = true;
        cctx.depth_limit = ctx_->depth_limit;
        FnCtx* saved = ctx_;
        ctx_ = &cctx;
        for (const auto& p : params) declare(p, false);
        Up up(*this, pos);
        bool needs_semi = false;
        // `|a| this += a` is a closure too, and `|a| ;` (its body the empty statement) one that gives unit
        ExprPtr body = peek().kind == Tok::Semi ? node(EK::Nop, next().pos) : parse_statement(false, needs_semi);
        ctx_ = saved;
        def->body = std::move(body);
        def->max_slots = cctx.max_slots;
        def->capture_count = static_cast<int>(cctx.captures.size());
        def->externals = std::move(cctx.externals);
        auto e = node(EK::Closure, pos);
        for (const Capture& c : cctx.captures) e->capture_sources.push_back(c.source);
        e->depth = static_cast<std::uint16_t>(def->body->depth + 1);
        if (e->capture_sources.empty() && def->externals.empty()) {
            // a closure that captures nothing, and needs no name looked for, is a constant pointer
            auto c = node(EK::Const, pos);
            constant_closures_.push_back(def);
            FnPtr fp;
            fp.name = def->name;
            fp.fn = std::move(def);
            c->value = Value(std::move(fp));
            c->literal = true;
            c->depth = e->depth;
            return c;
        }
        e->closure = std::move(def);
        return e;
    }

    // A constant's name read where the compiler knows its value: that value.
    // The value of a constant, or of a variable declared constant with a value the compiler
    // knows, which the language's optimiser writes in where it reads it.
    const Value* known_value(const Expr& e) const {
        if (e.kind == EK::Const) return &e.value;
        if (e.kind != EK::Local || !e.flag) return nullptr;
        for (auto it = ctx_->names.rbegin(); it != ctx_->names.rend(); ++it)
            if (it->slot == e.slot) return it->constant ? it->value : nullptr;
        return nullptr;
    }

    // A constant variable of a plain value, written in; others as they are.
    ExprPtr known_scalar(ExprPtr e) {
        const Value* v = e->kind == EK::Local && opts_.optimize ? known_value(*e) : nullptr;
        if (!v || v->is_array() || v->is_map() || v->is_blob() || v->is_fn_ptr()) return e;
        auto c = node(EK::Const, e->pos);
        c->value = *v;
        return c;
    }

    ExprPtr known_constant(ExprPtr e) {
        if (e->kind != EK::Local || !e->flag || !opts_.optimize) return e;
        for (auto it = ctx_->names.rbegin(); it != ctx_->names.rend(); ++it) {
            if (it->slot != e->slot) continue;
            if (!it->constant || !it->value) return e;
            auto c = node(EK::Const, e->pos);
            c->value = *it->value;
            return c;
        }
        return e;
    }

    ExprPtr parse_interp(const Token& t) {
        Up up(*this, t.pos);
        auto e = node(EK::Interp, t.pos);
        for (const InterpPart& part : t.parts) {
            if (!part.is_expr) {
                auto c = node(EK::Const, t.pos);
                c->value = Value(part.text);
                e->kids.push_back(std::move(c));
                continue;
            }
            std::vector<Token> toks = tokenize(part.text, part.pos);
            toks.back().kind = Tok::RBrace;  // the text ends at the closing brace
            std::vector<Token> saved = std::move(toks_);
            std::size_t saved_at = at_;
            toks_ = std::move(toks);
            at_ = 0;
            // `${...}` holds a block of statements; its last value is what is written.
            Up block(*this, part.pos);
            auto inner = node(EK::Block, part.pos);
            ScopeMark m = mark();
            while (peek().kind != Tok::RBrace || at_ + 1 < toks_.size()) {
                if (accept(Tok::Semi)) continue;
                bool needs_semi = false;
                inner->kids.push_back(parse_statement(false, needs_semi));
                if (needs_semi && !(peek().kind == Tok::RBrace && at_ + 1 == toks_.size()))
                    expect(Tok::Semi, "Expecting ';' to terminate this statement");
            }
            release(m);
            finish(inner);
            toks_ = std::move(saved);
            at_ = saved_at;
            // A lone expression needs no block around it; a constant the compiler knows is written in.
            if (opts_.optimize && inner->kids.size() == 1 && inner->kids[0]->kind != EK::Let)
                e->kids.push_back(known_constant(std::move(inner->kids[0])));
            else e->kids.push_back(std::move(inner));
        }
        // a text of constants only the compiler writes out itself (see eval_interp)
        // (a text without `${...}` is a string constant when it is read, optimised or not)
        const bool plain = std::none_of(t.parts.begin(), t.parts.end(), [](const InterpPart& p) { return p.is_expr; });
        e->ordered = (opts_.optimize || plain) &&
                     std::all_of(e->kids.begin(), e->kids.end(), [](const ExprPtr& k) { return k->kind == EK::Const; });
        finish(e);
        if (!e->ordered) return e;
        // worked out while compiling: no literal for a switch case, a text all the same for an index
        if (!plain) ++worked_texts_;
        return constant_text(*e);
    }

    // A back-tick string of constants, written while compiling: lists and maps in the compiler's form.
    static ExprPtr constant_text(const Expr& interp) {
        std::string text;
        for (const auto& k : interp.kids) {
            const Value& v = k->value;
            if (v.is_string()) text += v.as_string();
            else format_value(text, v, false, std::numeric_limits<std::size_t>::max(), 0, v.is_array() || v.is_map());
        }
        auto c = node(EK::Const, interp.pos);
        c->value = Value(std::move(text));
        c->depth = interp.depth;
        return c;
    }

    std::string expect_after_double_colon() {
        expect(Tok::DoubleColon, "Expecting '::'");
        return expect_name();
    }

    // `m::x`, `m::f(...)`: the script can import no module, so the path fails where it runs.
    ExprPtr module_path(std::string module, Position pos) {
        auto e = node(EK::ModulePath, pos);
        // the module is the path without its last name, which the module would hold
        e->name = std::move(module);
        std::string last = expect_after_double_colon();
        while (peek().kind == Tok::DoubleColon) e->name += "::" + std::exchange(last, expect_after_double_colon());
        if (peek().kind == Tok::LParen) {
            next();
            e->flag = true;
            e->kids = parse_args(Tok::RParen);
        }
        finish(e);
        return e;
    }

    // A property name of an object map literal: a name or a string.
    std::string map_key(bool first) {
        const Token& t = peek();
        if (t.kind == Tok::Str) return next().text;
        if (t.kind == Tok::Ident && t.text != "_") {
            if (reserved_word(t.text) || keyword_function(t.text)) reserved_keyword(t);
            if (t.text.starts_with('_')) fail("Variable name is not proper: '" + t.text + "'", t.pos);
            return next().text;
        }
        if (t.kind == Tok::Interp && t.parts.size() == 1 && !t.parts[0].is_expr) return next().parts[0].text;
        if (t.kind == Tok::Interp) fail("Expecting name of a property", t.pos);
        if (t.kind == Tok::This) fail("'this' is a reserved keyword", t.pos);
        if (first || t.kind == Tok::End) fail("Expecting '}' to end this object map literal", t.pos);
        fail("Expecting name of a property", t.pos);
    }

    ExprPtr parse_primary() {
        Enter guard(*this, peek().pos);
        const Token& t = peek();
        Position pos = t.pos;
        switch (t.kind) {
        case Tok::Int:
        case Tok::Float:
        case Tok::Str:
        case Tok::Char:
        case Tok::True:
        case Tok::False: {
            auto e = node(EK::Const, pos);
            const Token& lit = next();
            switch (lit.kind) {
            case Tok::Int: e->value = Value(lit.int_value); break;
            case Tok::Float: e->value = Value(lit.float_value); break;
            case Tok::Str: e->value = Value(lit.text); break;
            case Tok::Char: e->value = Value::character(static_cast<char32_t>(lit.int_value)); break;
            default: e->value = Value(lit.kind == Tok::True); break;
            }
            e->literal = true;
            return e;
        }
        case Tok::Interp: {
            Token tok = next();
            ExprPtr e = parse_interp(tok);
            e->literal = true;
            return e;
        }
        case Tok::LParen: {
            next();
            if (peek().kind == Tok::RParen) {
                // `()` is the unit value; parentheses with nothing but space between hold no expression
                if (peek().pos.line != pos.line || peek().pos.column != pos.column + 1) fail("Unexpected ')'", peek().pos);
                next();
                auto unit = node(EK::Const, pos);
                unit->literal = true;
                return unit;
            }
            Up up(*this, pos);
            ExprPtr inner = parse_expr();
            expect(Tok::RParen, "Expecting ')' for a matching ( in this expression");
            return inner;
        }
        case Tok::LBracket: {
            next();
            Up up(*this, pos);
            auto e = node(EK::ArrayLit, pos);
            e->kids = parse_args(Tok::RBracket);
            finish(e);
            ExprPtr folded = fold_literal(std::move(e));
            folded->literal = true;
            return folded;
        }
        case Tok::MapStart: {
            next();
            Up up(*this, pos);
            auto e = node(EK::MapLit, pos);
            while (!accept(Tok::RBrace)) {
                std::string key = map_key(e->keys.empty());
                for (const auto& k : e->keys)
                    if (k == key) fail("Duplicated property for object map literal: " + key, pos);
                expect(Tok::Colon, "Expecting ':' to follow the property '" + key + "' in this object map literal");
                e->keys.push_back(std::move(key));
                Up value(*this, peek().pos);
                e->kids.push_back(parse_expr());
                if (accept(Tok::RBrace)) break;
                if (peek().kind != Tok::Comma)
                    fail(peek().kind == Tok::End ? "Expecting '}' to end this object map literal"
                                                 : "Expecting ',' to separate the items of this object map literal", peek().pos);
                next();
            }
            finish(e);
            ExprPtr folded = fold_literal(std::move(e));
            folded->literal = true;
            return folded;
        }
        case Tok::LBrace: {
            // `{ x }` with one expression is that expression
            Up up(*this, pos);
            ExprPtr block = parse_block();
            if (opts_.optimize && block->kids.size() == 1 && !block_like(block->kids[0]->kind) &&
                !statement_only(block->kids[0]->kind)) {
                ++folds_;  // worked out while compiling: no literal
                return std::move(block->kids[0]);
            }
            return block;
        }
        case Tok::If:
        case Tok::Switch: {
            Up up(*this, pos);
            return t.kind == Tok::If ? parse_if() : parse_switch();
        }
        case Tok::Loop:
        case Tok::While:
        case Tok::For:
        case Tok::Do: {
            bool needs_semi = false;
            return parse_statement(false, needs_semi);
        }
        case Tok::Pipe:
        case Tok::OrOr: return parse_closure(pos);
        case Tok::This: {
            next();
            if (!ctx_->is_function) fail("'this' can only be used in functions", pos);
            return node(EK::This, pos);
        }
        case Tok::Ident: {
            if (t.text == "global" && peek(1).kind == Tok::DoubleColon) {
                next();
                // `global::m::x` names a module below the global one
                if (peek(1).kind == Tok::Ident && peek(2).kind == Tok::DoubleColon) return module_path("global", pos);
                next();
                auto e = node(EK::GlobalVar, pos);
                const Position name_at = peek().pos;  // where an assignment to it is refused
                e->name = expect_name();
                e->slot = static_cast<std::int32_t>(name_at.line);
                e->slot2 = static_cast<std::int32_t>(name_at.column);
                return e;
            }
            if (reserved_word(t.text) || (keyword_function(t.text) && peek(1).kind != Tok::LParen &&
                                          !(peek(1).kind == Tok::Bang && peek(2).kind == Tok::LParen)))
                reserved_keyword(t);
            if (t.text == "_") fail("Unexpected '_'", pos);
            if (t.text.starts_with('_')) fail("Variable name is not proper: '" + t.text + "'", pos);
            std::string name = next().text;
            if (peek().kind == Tok::DoubleColon) return module_path(std::move(name), pos);
            const bool in_caller_scope = peek().kind == Tok::Bang && peek(1).kind == Tok::LParen;
            if (in_caller_scope) next();
            if (peek().kind == Tok::LParen) {
                next();
                auto e = node(EK::Call, pos);
                if (in_caller_scope) {
                    e->flag = true;
                    e->visible = visible_names();
                }
                e->name = name;
                e->special = special_of(name, false);
                e->kids = parse_args(Tok::RParen, name);
                for (auto& k : e->kids) k = literal_argument(std::move(k));
                e->ordered = first_read_last(*e);
                // the type of a constant is known while compiling
                if (opts_.optimize && name == "type_of" && !in_caller_scope && e->kids.size() == 1 && e->kids[0]->kind == EK::Const) {
                    auto c = node(EK::Const, pos);
                    c->value = Value(std::string(e->kids[0]->value.type_name()));
                    return c;
                }
                // `Fn("name")` is a constant pointer
                if (opts_.optimize && e->special == Special::MakeFnPtr && e->kids.size() == 1 && e->kids[0]->kind == EK::Const &&
                    e->kids[0]->value.is_string() && valid_function_name(e->kids[0]->value.as_string()) &&
                    refused_name(e->kids[0]->value.as_string()).empty()) {
                    auto c = node(EK::Const, pos);
                    FnPtr fp;
                    fp.name = e->kids[0]->value.as_string();
                    c->value = Value(std::move(fp));
                    return c;
                }
                if (e->special == Special::Eval || e->special == Special::IsDefVar) e->visible = visible_names();
                if (e->special == Special::Eval) {
                    e->slot2 = static_cast<std::int32_t>(ctx_->block_names);
                    e->inner_block = ctx_->in_inner;
                }
                finish(e);
                calls_.push_back(e.get());
                return e;
            }
            return var_node(name, pos);
        }
        case Tok::End: fail("Script is incomplete", pos);
        case Tok::Reserved: fail("'" + t.text + "' is a reserved symbol", pos);
        default:
            fail("Unexpected '" + token_text(t) + "'", pos);
        }
    }
};

}  // namespace

std::string refused_function_name(std::string_view name) { return Parser::refused_name(name); }

Result<std::shared_ptr<AstData>> parse_script(std::string_view text, std::string source, const CompileOptions& opts) {
    try {
        Parser p(tokenize(text), opts);
        return p.parse_all(std::move(source));
    } catch (ParseError& e) {
        return std::unexpected(std::move(e.error));
    }
}

}  // namespace rhai
