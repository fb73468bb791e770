/*
 * Turns the tokens of one expression into a postfix queue by operator priority: operands go
 * straight to the queue, and operators wait on a stack until an operator of lower or equal
 * priority, a closing parenthesis or bracket, a comma or the end pops them. The queue and the
 * stack each live in three parallel work arrays of the compiler (codes, kinds, values), so every
 * push and every truncation touches all three together. Begin must run before Parse. Parse walks
 * the tokens through Step, keeps the kind of the previous token in previous_ to reject misplaced
 * tokens, and keeps one OPENCALL in calls_ for each open call or index list, alongside its marker
 * on the stack. Text built-ins, repeated-evaluation built-ins, loc, and arguments that must be
 * variables, arrays or functions each get their own queue layout.
 */
#include "language/expression_parser.h"

#include <cstdio>

#include "core/text.h"
#include "language/compiler.h"

namespace {

// Kinds of the operator stack's entries.
enum StackKind : int32_t {
  // Group, call and index markers are pushed with code 0, and PopOperators returns 0 for an empty
  // stack, so the kinds must start at 1 to stay distinct from that result.
  kStackOperator = 1,  // code: the operator
  kStackGroup,         // a parenthesised group
  // Each kStackCall and kStackIndex entry has a matching OPENCALL in calls_; the two are pushed
  // and popped together, so their nesting stays the same.
  kStackCall,          // an argument list (the open call is the innermost of the parser's)
  kStackIndex,         // an index list
};

// ---------------------------------------------------------------- work arrays

template <typename T>
T At(const CDynArray& array, int i) {
  // Reads item i of a work array as type T; the array must hold items of that type.
  return array.Items<T>()[i];
}

// Appends one entry at the same index n in all three arrays, so codes, kinds and values keep the
// same length; SetAtGrow at the current count extends each array by one.
void Push(CDynArray& codes, CDynArray& kinds, CDynArray& values, int32_t code, int32_t kind, double value) {
  int n = codes.GetCount();
  codes.SetAtGrow(n, &code);
  kinds.SetAtGrow(n, &kind);
  values.SetAtGrow(n, &value);
}

// Removes entries from the end until n remain; nothing happens when n is at or above the count,
// and n of 0 empties the arrays.
void Truncate(CDynArray& codes, CDynArray& kinds, CDynArray& values, int n) {
  while (codes.GetCount() > n) {
    int last = codes.GetCount() - 1;
    codes.RemoveAt(last);
    kinds.RemoveAt(last);
    values.RemoveAt(last);
  }
}

// The queue is the parser's output; PostfixLength and PostfixAt read it back.
void QueuePush(const POSTFIXITEM& item) {
  Push(language::postfixCodes, language::postfixKinds, language::postfixValues, item.code, item.kind, item.value);
}
void QueueTruncate(int n) { Truncate(language::postfixCodes, language::postfixKinds, language::postfixValues, n); }
// Overwrites the value of an item already queued; CloseCall uses it to fill the two placeholders
// that a text built-in reserves when its call opens.
void QueueSetValue(int i, double value) { language::postfixValues.Items<double>()[i] = value; }

int StackDepth() { return language::operatorCodes.GetCount(); }
// StackTopKind and StackTopCode assume a non-empty stack; every caller checks StackDepth first.
int32_t StackTopKind() { return At<int32_t>(language::operatorKinds, StackDepth() - 1); }
int32_t StackTopCode() { return At<int32_t>(language::operatorCodes, StackDepth() - 1); }
void StackPush(int32_t code, int32_t kind) {
  // The stack's value array only ever receives 0.0; only codes and kinds are read back.
  Push(language::operatorCodes, language::operatorKinds, language::operatorValues, code, kind, 0.0);
}
void StackPop() {
  Truncate(language::operatorCodes, language::operatorKinds, language::operatorValues, StackDepth() - 1);
}

// A constant item has code 0 and keeps its number in the value slot.
POSTFIXITEM Constant(double value) { return {0, kItemConstant, value}; }

// These kinds stand for one operand; MoveInlineExpression wraps a lone one as 0 + operand.
bool IsOperandItem(const POSTFIXITEM& item) {
  return item.kind == kItemConstant || item.kind == kItemValue || item.kind == kItemVariable;
}

// ---------------------------------------------------------------- names

bool IsCallable(NameClass what) {
  return what == NameClass::kBuiltin || what == NameClass::kProgram || what == NameClass::kFormalFunction;
}

bool IsArrayLike(NameClass what) { return what == NameClass::kArray || what == NameClass::kFormalArray; }

bool IsTextBuiltin(const CALLEE& callee) {
  // The ten built-ins at indices 14 to 23, the same ones that TextBuiltinsOnceMessage names; their
  // argument lists mix string literals and numbers.
  return callee.kind == CalleeKind::kBuiltin && callee.index >= 14 && callee.index <= 23;
}

// "Functions Dir, Dir2, ... and SetNumberFormat cannot be ...": the text
// built-ins by their names.
std::string TextBuiltinsOnceMessage(const Compiler& language) {
  const char* n[10];
  for (int k = 0; k < 10; ++k) n[k] = language.builtinNames[14 + k];
  // The message takes the current built-in names; snprintf cuts any text longer than the buffer.
  char text[2001];
  std::snprintf(text, sizeof text,
                "Error: Functions %s, %s, %s, %s, %s, %s, %s, %s, %s and %s cannot be specified more than once in a "
                "single statement.",
                n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9]);
  return text;
}

}  // namespace

// A call records this length to know where its argument items begin.
int PostfixLength() { return language::postfixCodes.GetCount(); }

// Rebuilds the item at i from the three queue arrays.
POSTFIXITEM PostfixAt(int i) {
  return {At<int32_t>(language::postfixCodes, i), At<int32_t>(language::postfixKinds, i),
          At<double>(language::postfixValues, i)};
}

// Parse itself resets only its cursor and flags, not the shared queue, stack or calls, so Begin
// must run before each Parse.
void ExpressionParser::Begin() {
  QueueTruncate(0);
  Truncate(language::operatorCodes, language::operatorKinds, language::operatorValues, 0);
  calls_.clear();
  nextIndexAddresses_ = false;
}

// Queues a variable item without parsing: its index in the code slot and its place in the value
// slot.
void ExpressionParser::AppendVariable(const OPERAND& variable) {
  QueuePush({variable.index, kItemVariable, static_cast<double>(variable.place)});
}

// Parse rejects '=' inside an expression, so an assignment enters the queue only through this
// call.
void ExpressionParser::AppendAssignment() { QueuePush({kAssign, kItemOperator, 0}); }

// Step advances i_ itself, by one token or by more (a call's name and its parenthesis, a whole loc
// argument). At the start of each argument of an ordinary call, SpecialArgument may consume the
// whole argument, and the loop then goes on without Step. target marks the left side of an
// assignment, which only an index list at the first token can use.
COMPILEFAULT ExpressionParser::Parse(const std::vector<TOKEN>& tokens, bool target) {
  tokens_ = &tokens;
  i_ = 0;
  previous_ = Previous::kStart;
  target_ = target;
  while (i_ < tokens.size()) {
    if (AtArgumentStart()) {
      bool handled = false;
      COMPILEFAULT fault = SpecialArgument(&handled);
      if (fault) return fault;
      if (handled) continue;
    }
    COMPILEFAULT fault = Step();
    if (fault) return fault;
  }
  return Finish();
}

COMPILEFAULT ExpressionParser::Step() {
  // An opening bracket reaching this switch is a fault, because OnName consumes the bracket that
  // follows an array name.
  switch ((*tokens_)[i_].type) {
    case TokenType::kNumber:
      return OnNumber();
    case TokenType::kName:
      return OnName();
    case TokenType::kString:
      return OnString();
    case TokenType::kOperator:
      return OnOperator();
    case TokenType::kOpenParen:
      return OnOpenParen();
    case TokenType::kCloseParen:
      return OnCloseParen();
    case TokenType::kOpenBracket:
      return Fault(NumberedMessage(2395));
    case TokenType::kCloseBracket:
      return OnCloseBracket();
    case TokenType::kComma:
      return OnComma();
  }
  return {};
}

// ---------------------------------------------------------------- operands

COMPILEFAULT ExpressionParser::OnNumber() {
  // A number directly after a closing parenthesis or bracket is a fault.
  if (previous_ == Previous::kClose) return Fault(NumberedMessage(2394));
  QueuePush(Constant((*tokens_)[i_].value));
  previous_ = Previous::kNumber;
  ++i_;
  return {};
}

void ExpressionParser::PushVariable(const RESOLVEDNAME& name, int32_t itemKind) {
  // Resolves the variable to its operand and queues it with the given kind: kItemValue for a read,
  // kItemVariable where the variable itself is passed.
  OPERAND operand = context_.VariableOperand(name, kOperandValue);
  QueuePush({operand.index, itemKind, static_cast<double>(operand.place)});
}

// Queues mode, index and a two-argument loc call, the layout that every loc form except a global
// or local variable uses.
void ExpressionParser::PushLoc(int mode, double index) {
  QueuePush(Constant(mode));
  QueuePush(Constant(index));
  QueuePush({kLocOpcode, kItemCall, 2});
}

COMPILEFAULT ExpressionParser::OnName() {
  const TOKEN& token = (*tokens_)[i_];
  RESOLVEDNAME name = context_.Resolve(token.text);
  // The next token picks the reading: '(' a call, '[' an index list, anything else a plain value;
  // the end of the tokens counts as a comma.
  TokenType next = i_ + 1 < tokens_->size() ? (*tokens_)[i_ + 1].type : TokenType::kComma;
  if (previous_ == Previous::kClose) {
    if (IsCallable(name.what)) return Fault(NumberedMessage(2398));
    if (IsArrayLike(name.what)) return Fault(NumberedMessage(2655));
    return Fault(NumberedMessage(2399, CutName(token.text).c_str()));
  }
  if (next == TokenType::kOpenParen) {
    // loc is the built-in whose index is kLocOpcode; OnLoc compiles its argument instead of
    // treating it as an ordinary call.
    if (name.what == NameClass::kBuiltin && name.index == kLocOpcode) return OnLoc();
    if (IsCallable(name.what)) return OpenCall(name);
    if (IsArrayLike(name.what)) return Fault(NumberedMessage(2783, CutName(name.name).c_str()));
    return Fault(NumberedMessage(2386, CutName(token.text).c_str()));
  }
  if (next == TokenType::kOpenBracket) {
    if (!IsArrayLike(name.what)) return Fault(NumberedMessage(2654, CutName(token.text).c_str()));
    OpenIndex(name);
    return {};
  }
  return OnBareName(name);
}

COMPILEFAULT ExpressionParser::OnBareName(const RESOLVEDNAME& name) {
  // A bare name must be a plain value: unknown names, and callables or arrays without their
  // parenthesis or bracket, are faults. NoteRead may refuse the read before anything is queued.
  if (name.what == NameClass::kUnknown) return Fault(NumberedMessage(2402, CutName(name.name).c_str()));
  if (IsCallable(name.what)) return Fault(NumberedMessage(2392, CutName(name.name).c_str()));
  if (IsArrayLike(name.what)) return Fault(NumberedMessage(2653, CutName(name.name).c_str()));
  COMPILEFAULT fault = context_.NoteRead(name);
  if (fault) return fault;
  PushVariable(name, kItemValue);
  previous_ = Previous::kOperand;
  ++i_;
  return {};
}

COMPILEFAULT ExpressionParser::OnString() {
  // A literal is allowed only directly inside the list of a text built-in: the innermost stack
  // marker must be a call whose OPENCALL is flagged text.
  bool inText = StackDepth() > 0 && StackTopKind() == kStackCall && calls_.back().text;
  if (!inText) return Fault(NumberedMessage(2906, '"'));
  if (previous_ == Previous::kOperator) return Fault(NumberedMessage(2396));
  // A literal after a number first closes that number through EndTextNumber, which starts a new
  // literal slot. Literals that follow one another join into one slot: in ("a", "b") the comma
  // after a literal ends nothing, so the slot holds "ab".
  if (previous_ == Previous::kOperand || previous_ == Previous::kNumber || previous_ == Previous::kClose) {
    EndTextNumber();
  }
  OPENCALL& call = calls_.back();
  call.literals.back() += (*tokens_)[i_].text;
  call.literalSeen = true;
  previous_ = Previous::kLiteral;
  ++i_;
  return {};
}

// ---------------------------------------------------------------- operators and groups

int ExpressionParser::PopOperators() {
  // Moves operators from the stack top to the queue until it reaches a marker or the bottom, and
  // returns that marker's kind, or 0 when the stack is empty.
  while (StackDepth() > 0 && StackTopKind() == kStackOperator) {
    QueuePush({StackTopCode(), kItemOperator, 0});
    StackPop();
  }
  return StackDepth() > 0 ? StackTopKind() : 0;
}

COMPILEFAULT ExpressionParser::OnOperator() {
  // An operator must follow an operand, a number or a closing parenthesis; at the start, after
  // another operator, after an opening or after a comma it is a fault.
  switch (previous_) {
    case Previous::kOperand:
    case Previous::kNumber:
    case Previous::kClose:
      break;
    case Previous::kStart:
      return Fault(NumberedMessage(2376));
    default:
      return Fault(NumberedMessage(2396));
  }
  int op = (*tokens_)[i_].op;
  if (op == kAssign) return Fault(NumberedMessage(2388));
  // Pops while the stacked operator binds at least as tightly, so equal priorities group to the
  // left: a-b-c queues a b - c -, and 2^3^2 is (2^3)^2, because '^' also pops '^'.
  while (StackDepth() > 0 && StackTopKind() == kStackOperator &&
         OperatorPriority(op) <= OperatorPriority(StackTopCode())) {
    QueuePush({StackTopCode(), kItemOperator, 0});
    StackPop();
  }
  StackPush(op, kStackOperator);
  previous_ = Previous::kOperator;
  ++i_;
  return {};
}

COMPILEFAULT ExpressionParser::OnOpenParen() {
  // A grouping '(' must open an operand, so it may not follow a closing parenthesis, a number or a
  // variable.
  if (previous_ == Previous::kClose) return Fault(NumberedMessage(2384));
  if (previous_ == Previous::kNumber || previous_ == Previous::kOperand) return Fault(NumberedMessage(2387));
  StackPush(0, kStackGroup);
  previous_ = Previous::kOpen;
  ++i_;
  return {};
}

COMPILEFAULT ExpressionParser::OnCloseParen() {
  if (previous_ == Previous::kOperator) return Fault(NumberedMessage(2396));
  if (previous_ == Previous::kComma) return Fault(NumberedMessage(2383));
  // Once the operators are popped, the marker below decides: none means an unmatched ')', an index
  // list means a bracket closed by a parenthesis, and a group is closed but must not be empty; any
  // other marker is a call.
  int marker = PopOperators();
  if (marker == 0) return Fault(NumberedMessage(2381));
  if (marker == kStackIndex) return Fault(NumberedMessage(2651));
  if (marker == kStackGroup) {
    if (previous_ == Previous::kOpen) return Fault(NumberedMessage(2405));
    StackPop();
    previous_ = Previous::kClose;
    ++i_;
    return {};
  }
  // An empty list '()' adds no argument; otherwise the last argument ends here.
  if (previous_ != Previous::kOpen) EndArgument();
  COMPILEFAULT fault = CloseCall();
  previous_ = Previous::kClose;
  ++i_;
  return fault;
}

COMPILEFAULT ExpressionParser::OnCloseBracket() {
  if (previous_ == Previous::kOperator) return Fault(NumberedMessage(2396));
  if (previous_ == Previous::kComma) return Fault(NumberedMessage(2383));
  int marker = PopOperators();
  if (marker == 0) return Fault(NumberedMessage(2652));
  if (marker != kStackIndex) return Fault(NumberedMessage(2651));
  // OnComma counts every index except the last in arguments; the last is counted here unless the
  // brackets are empty. Example: a[i, j] arrives with arguments at 1 and previous_ at kOperand, so
  // indices is 2.
  int indices = calls_.back().arguments + (previous_ == Previous::kOpen ? 0 : 1);
  COMPILEFAULT fault = CloseIndex(indices);
  previous_ = Previous::kClose;
  ++i_;
  return fault;
}

COMPILEFAULT ExpressionParser::OnComma() {
  if (previous_ == Previous::kOperator) return Fault(NumberedMessage(2396));
  if (previous_ == Previous::kComma || previous_ == Previous::kOpen) return Fault(NumberedMessage(2383));
  int marker = PopOperators();
  // A comma outside a call or an index list is a fault.
  if (marker != kStackCall && marker != kStackIndex) return Fault(NumberedMessage(2382));
  if (marker == kStackIndex) {
    ++calls_.back().arguments;
  } else if (!calls_.back().text || previous_ != Previous::kLiteral) {
    EndArgument();
  }
  previous_ = Previous::kComma;
  ++i_;
  return {};
}

COMPILEFAULT ExpressionParser::Finish() {
  // An expression may not end on an operator or a comma. Any marker still on the stack after the
  // operators are flushed is an unclosed group, call or index list.
  if (previous_ == Previous::kOperator) return Fault(NumberedMessage(2379));
  if (previous_ == Previous::kComma) return Fault(NumberedMessage(2380));
  bool parenthesis = false;
  bool bracket = false;
  while (StackDepth() > 0) {
    int marker = PopOperators();
    if (marker == 0) break;
    (marker == kStackIndex ? bracket : parenthesis) = true;
    StackPop();
  }
  // An unclosed bracket is reported before an unclosed parenthesis, with a different message when
  // both are open.
  if (bracket) return Fault(NumberedMessage(parenthesis ? 2651 : 2652));
  if (parenthesis) return Fault(NumberedMessage(2381));
  return {};
}

// ---------------------------------------------------------------- calls

COMPILEFAULT ExpressionParser::OpenCall(const RESOLVEDNAME& name) {
  // Records the callee, its arity and how its arguments are compiled, pushes the call marker, and
  // skips the name and its '('. A text built-in reserves two constant items ahead of its
  // arguments, which CloseCall fills in. Only one text built-in may appear per statement, as
  // context_.textBuiltinSeen records.
  OPENCALL call;
  call.callee = context_.CalleeOf(name);
  call.arity = context_.Arity(call.callee);
  if (IsTextBuiltin(call.callee)) {
    if (context_.textBuiltinSeen) return Fault(TextBuiltinsOnceMessage(context_.language));
    context_.textBuiltinSeen = true;
    call.text = true;
    call.firstItem = PostfixLength();
    QueuePush(Constant(0));  // the first string constant, set when the list closes
    QueuePush(Constant(0));  // the count of numbers, likewise
  }
  // When the call closes, the first argument of a repeated-evaluation built-in is moved behind the
  // other arguments.
  call.repeated = call.callee.kind == CalleeKind::kBuiltin && context_.language.repeatedEvaluation[call.callee.index];
  if (call.callee.kind == CalleeKind::kProgram) context_.NoteCalled(call.callee.index);
  if (call.callee.kind == CalleeKind::kFormalFunction) context_.NoteFormalUsed(call.callee.index);
  // listStart is where the argument items begin; MoveInlineExpression splits the queue from this
  // point.
  call.listStart = PostfixLength();
  calls_.push_back(call);
  StackPush(0, kStackCall);
  previous_ = Previous::kOpen;
  i_ += 2;
  return {};
}

// In a text call, an argument that ends on a number closes that number, and arguments are never
// counted. For a repeated call, the queue length at the end of the first argument marks where that
// expression ends.
void ExpressionParser::EndArgument() {
  OPENCALL& call = calls_.back();
  if (call.text) {
    if (previous_ == Previous::kOperand || previous_ == Previous::kNumber || previous_ == Previous::kClose) {
      EndTextNumber();
    }
    return;
  }
  ++call.arguments;
  if (call.repeated && call.arguments == 1) call.expressionEnd = PostfixLength();
}

// Flushes the operators of the number's expression so its items are complete in the queue, counts
// the number, and opens an empty literal slot for what follows.
void ExpressionParser::EndTextNumber() {
  PopOperators();
  OPENCALL& call = calls_.back();
  ++call.numbers;
  call.literals.push_back("");
}

COMPILEFAULT ExpressionParser::CloseCall() {
  // The OPENCALL is copied because it is still needed after it leaves calls_.
  OPENCALL call = calls_.back();
  calls_.pop_back();
  StackPop();
  if (call.text) {
    // A text call needs at least one literal or number. The first reserved item gets the index
    // that the first collected literal will have in stringConstants, and the second gets the count
    // of numbers. The call takes numbers + 2 arguments, the two reserved items included. Example:
    // with 5 strings already stored and two numbers, the items become 5 and 2, and the call takes
    // 4.
    if (call.numbers == 0 && !call.literalSeen) return Fault(NumberedMessage(2737, CutName(call.callee.name).c_str()));
    CStrArray& strings = context_.language.stringConstants;
    QueueSetValue(call.firstItem, strings.GetCount());
    QueueSetValue(call.firstItem + 1, call.numbers);
    for (const std::string& literal : call.literals) strings.Add(literal.c_str());
    QueuePush({call.callee.opcode, kItemCall, static_cast<double>(call.numbers + 2)});
    return {};
  }
  // For a loc of an array element, OnLoc queued the mode constant and the index list queued the
  // element's address, so only the call item remains.
  if (call.locElement) {
    QueuePush({kLocOpcode, kItemCall, 2});
    return {};
  }
  // An ordinary call must match the callee's arity exactly.
  if (call.arguments < call.arity) return Fault(NumberedMessage(2737, CutName(call.callee.name).c_str()));
  if (call.arguments > call.arity) return Fault(NumberedMessage(2738, CutName(call.callee.name).c_str()));
  if (call.repeated) {
    MoveInlineExpression(call);
    return {};
  }
  QueuePush({call.callee.opcode, kItemCall, static_cast<double>(call.arity)});
  return {};
}

// [expression][other arguments] becomes [other arguments][start][expression][call];
// an expression of one operand gets an instruction of its own (0 + operand).
void ExpressionParser::MoveInlineExpression(const OPENCALL& call) {
  std::vector<POSTFIXITEM> expression;
  std::vector<POSTFIXITEM> others;
  // Items from listStart up to expressionEnd are the first argument; all items after it are the
  // other arguments, in order.
  for (int k = call.listStart; k < PostfixLength(); ++k) {
    (k < call.expressionEnd ? expression : others).push_back(PostfixAt(k));
  }
  // Example: a lone variable x becomes 0 x +.
  if (expression.size() == 1 && IsOperandItem(expression[0])) {
    expression.insert(expression.begin(), Constant(0));
    expression.push_back({kAdd, kItemOperator, 0});
  }
  QueueTruncate(call.listStart);
  for (const POSTFIXITEM& item : others) QueuePush(item);
  // kItemExpressionStart marks where the inline expression begins, and the call that follows is
  // marked kItemRepeatedCall.
  QueuePush({0, kItemExpressionStart, 0});
  for (const POSTFIXITEM& item : expression) QueuePush(item);
  QueuePush({call.callee.opcode, kItemRepeatedCall, static_cast<double>(call.arity)});
}

// ---------------------------------------------------------------- index lists

void ExpressionParser::OpenIndex(const RESOLVEDNAME& name) {
  // An index list reuses OPENCALL with index set, and its arity is the array's count of indices.
  // address comes from a pending loc of an element and is consumed here, so only the next list
  // sees it. The list is an assignment target only when the expression is a target and the array
  // name is its first token, outside any call.
  OPENCALL list;
  list.callee = context_.CalleeOf(name);
  list.index = true;
  list.arity = context_.Arity(list.callee);
  list.address = nextIndexAddresses_;
  list.target = target_ && calls_.empty() && i_ == 0;
  nextIndexAddresses_ = false;
  // A program array is marked in arrayFlags, and also in arrayFlags2 when it is assigned; a formal
  // array is noted as used instead.
  if (name.what == NameClass::kArray) {
    context_.code.arrayFlags.Items<uint8_t>()[name.index] = 1;
    if (list.target) context_.code.arrayFlags2.Items<uint8_t>()[name.index] = 1;
  } else {
    context_.NoteFormalUsed(name.index);
  }
  calls_.push_back(list);
  StackPush(0, kStackIndex);
  previous_ = Previous::kOpen;
  i_ += 2;
}

// The count of indices must equal the arity. The constant queued before the array item is that
// count when an address is wanted, else kReadElement, and the array item takes indices + 1
// arguments. Example: b[i, j] queues i, j, kReadElement, then the array item with 3.
COMPILEFAULT ExpressionParser::CloseIndex(int indices) {
  OPENCALL list = calls_.back();
  calls_.pop_back();
  StackPop();
  if (indices < list.arity) return Fault(NumberedMessage(2739, CutName(list.callee.name).c_str()));
  if (indices > list.arity) return Fault(NumberedMessage(2740, CutName(list.callee.name).c_str()));
  QueuePush(Constant(list.address ? indices : kReadElement));
  int32_t kind = list.target ? kItemArrayTarget : kItemArrayRead;
  QueuePush({list.callee.opcode, kind, static_cast<double>(indices + 1)});
  return {};
}

// ---------------------------------------------------------------- loc

// loc(argument): a variable, an array element, an array, or a function name.
COMPILEFAULT ExpressionParser::OnLoc() {
  const std::vector<TOKEN>& tokens = *tokens_;
  size_t first = i_ + 2;
  // ArgumentEnd, started at the first token of the argument, finds the token that ends it: loc's
  // ')', a comma, or the end.
  size_t close = ArgumentEnd(first);
  if (close >= tokens.size()) return OpenCall(context_.Resolve("loc"));  // unclosed: reported at the end
  // A comma at depth 0 means a second argument; close equal to first means loc() is empty.
  if (tokens[close].type == TokenType::kComma) return Fault(NumberedMessage(2738, "loc"));
  if (close == first) return Fault(NumberedMessage(2737, "loc"));
  const TOKEN& argument = tokens[first];
  // single means exactly one token stands between the parentheses.
  bool single = close == first + 1;
  if (single && argument.type == TokenType::kNumber) return Fault(NumberedMessage(2730));
  if (argument.type != TokenType::kName) return Fault(NumberedMessage(2732));
  RESOLVEDNAME name = context_.Resolve(argument.text);
  // OnLocName compiles a single name completely; the parser then jumps past loc's ')' and treats
  // the result as a closed operand.
  if (single) {
    COMPILEFAULT fault = OnLocName(name);
    if (fault) return fault;
    i_ = close + 1;
    previous_ = Previous::kClose;
    return {};
  }
  // When name[...] fills the whole argument, a reference-mode constant is queued, a loc call
  // marker is pushed, and parsing resumes at the array name with nextIndexAddresses_ set. The
  // index list then queues an address, and the final ')' closes loc through CloseCall.
  if (tokens[first + 1].type == TokenType::kOpenBracket && IsArrayLike(name.what) && ClosesAt(first + 1, close - 1)) {
    OPENCALL call;
    call.callee = context_.CalleeOf(context_.Resolve("loc"));
    call.locElement = true;
    QueuePush(Constant(kLocReferenceMode));
    calls_.push_back(call);
    StackPush(0, kStackCall);
    nextIndexAddresses_ = true;
    i_ = first;
    previous_ = Previous::kOpen;
    return {};
  }
  if (IsCallable(name.what)) return Fault(NumberedMessage(2810, CutName(name.name).c_str()));
  return Fault(NumberedMessage(2732));
}

// Each class of name gets its own loc layout: a global or local variable goes as mode, the
// variable itself, then the call; formals, arrays, programs and other built-ins go as mode and
// index through PushLoc. Unknown and system names, value formals and loc itself are faults.
COMPILEFAULT ExpressionParser::OnLocName(const RESOLVEDNAME& name) {
  switch (name.what) {
    case NameClass::kUnknown:
      return Fault(NumberedMessage(2402, CutName(name.name).c_str()));
    case NameClass::kSystem:
      return Fault(NumberedMessage(2789, CutName(name.name).c_str()));
    case NameClass::kFormalValue:
      return Fault(NumberedMessage(2731, CutName(name.name).c_str()));
    case NameClass::kGlobal:
    case NameClass::kLocal:
      QueuePush(Constant(kLocVariableMode));
      PushVariable(name, kItemVariable);
      QueuePush({kLocOpcode, kItemCall, 2});
      return {};
    case NameClass::kFormalOutput:
    case NameClass::kFormalArray:
    case NameClass::kFormalFunction:
      context_.NoteFormalUsed(name.index);
      PushLoc(kLocFormalMode, name.index);
      return {};
    case NameClass::kArray:
      // An array passed whole is marked in arrayFlags, like an indexed one.
      context_.code.arrayFlags.Items<uint8_t>()[name.index] = 1;
      PushLoc(kLocArrayMode, name.index);
      return {};
    case NameClass::kProgram:
      PushLoc(kLocProgramMode, name.index);
      return {};
    case NameClass::kBuiltin:
      if (name.index == kLocOpcode) return Fault(NumberedMessage(2750));
      PushLoc(kLocBuiltinMode, name.index);
      return {};
  }
  return {};
}

// ---------------------------------------------------------------- arguments by name

bool ExpressionParser::AtArgumentStart() const {
  // True just after the '(' or a comma of an ordinary call; text calls and the loc of an element
  // compile their arguments token by token, and index lists never get here.
  if (previous_ != Previous::kOpen && previous_ != Previous::kComma) return false;
  if (StackDepth() == 0 || StackTopKind() != kStackCall) return false;
  const OPENCALL& call = calls_.back();
  return !call.text && !call.locElement;
}

// The token that ends the argument starting at `from`: a comma or a closing
// parenthesis or bracket at its own depth, or the end.
size_t ExpressionParser::ArgumentEnd(size_t from) const {
  int depth = 0;
  for (size_t k = from; k < tokens_->size(); ++k) {
    TokenType type = (*tokens_)[k].type;
    // Parentheses and brackets share one depth count, so a mismatch of kinds is not detected here.
    if (type == TokenType::kOpenParen || type == TokenType::kOpenBracket) ++depth;
    if (type == TokenType::kCloseParen || type == TokenType::kCloseBracket) {
      if (depth == 0) return k;
      --depth;
    }
    if (type == TokenType::kComma && depth == 0) return k;
  }
  return tokens_->size();
}

// True when the parenthesis or bracket at `open` is closed at `close`.
bool ExpressionParser::ClosesAt(size_t open, size_t close) const {
  // The depth count starts at open itself, so the first closer that brings it back to 0 is the
  // match; the result is false when the tokens end first.
  int depth = 0;
  for (size_t k = open; k < tokens_->size(); ++k) {
    TokenType type = (*tokens_)[k].type;
    if (type == TokenType::kOpenParen || type == TokenType::kOpenBracket) ++depth;
    if ((type == TokenType::kCloseParen || type == TokenType::kCloseBracket) && --depth == 0) return k == close;
  }
  return false;
}

COMPILEFAULT ExpressionParser::WrongArgumentType(const OPENCALL& call) const {
  std::string name = CutName(call.callee.name);
  // The argument number is 1-based: the first argument is reported as 1.
  int number = call.arguments + 1;
  switch (call.callee.kind) {
    case CalleeKind::kProgram:
      return Fault(NumberedMessage(2736, name.c_str(), number));
    case CalleeKind::kFormalFunction:
      return Fault(NumberedMessage(2905, name.c_str(), number));
    default:
      return Fault(NumberedMessage(2746, name.c_str(), number));
  }
}

COMPILEFAULT ExpressionParser::SpecialArgument(bool* handled) {
  const OPENCALL& call = calls_.back();
  // arguments counts the arguments already ended, so it is the 0-based position of the one
  // starting here. Variables, arrays and functions are compiled whole by their role's handler,
  // which sets *handled. For any other role nothing is consumed and Step compiles the argument as
  // an expression, but an array name standing alone there is refused.
  ARGUMENTDEMAND demand = context_.ArgumentAt(call.callee, call.arguments);
  size_t end = ArgumentEnd(i_);
  switch (demand.role) {
    case ArgumentRole::kOutputVariable:
    case ArgumentRole::kEvaluationVariable:
      return VariableArgument(call, demand, end, handled);
    case ArgumentRole::kArray:
      return ArrayArgument(call, demand, end, handled);
    case ArgumentRole::kFunction:
      return FunctionArgument(call, demand, end, handled);
    default:
      break;
  }
  // A number: an array name alone is of the wrong type.
  const TOKEN& token = (*tokens_)[i_];
  if (end == i_ + 1 && token.type == TokenType::kName && IsArrayLike(context_.Resolve(token.text).what)) {
    return WrongArgumentType(call);
  }
  return {};
}

COMPILEFAULT ExpressionParser::VariableArgument(const OPENCALL& call, const ARGUMENTDEMAND& demand, size_t end,
                                                bool* handled) {
  if (end == i_) return {};  // an empty argument: reported by the comma
  const TOKEN& token = (*tokens_)[i_];
  std::string callee = CutName(call.callee.name);
  int number = call.arguments + 1;
  // The argument must be exactly one token, and a name: anything longer, or a number, is refused.
  if (end != i_ + 1) return Fault(NumberedMessage(2796, number, callee.c_str()));
  if (token.type == TokenType::kNumber) return Fault(NumberedMessage(2795, number, callee.c_str()));
  if (token.type != TokenType::kName) return Fault(NumberedMessage(2796, number, callee.c_str()));
  RESOLVEDNAME name = context_.Resolve(token.text);
  // Only globals, locals and output formals can receive a value; every other class is a fault.
  switch (name.what) {
    case NameClass::kUnknown:
      return Fault(NumberedMessage(2402, CutName(token.text).c_str()));
    case NameClass::kSystem:
      return Fault(NumberedMessage(2793, CutName(name.name).c_str(), number, callee.c_str()));
    case NameClass::kFormalValue:
      return Fault(NumberedMessage(2794, number, callee.c_str()));
    case NameClass::kGlobal:
    case NameClass::kLocal:
    case NameClass::kFormalOutput:
      break;
    default:
      return WrongArgumentType(call);
  }
  // The variable is noted as assigned before anything is queued. An evaluation variable is queued
  // as the variable itself, an output formal through loc's formal mode, and a global or local as a
  // loc of the variable.
  context_.NoteAssigned(name);
  if (demand.role == ArgumentRole::kEvaluationVariable) {
    PushVariable(name, kItemVariable);
  } else if (name.what == NameClass::kFormalOutput) {
    PushLoc(kLocFormalMode, name.index);
  } else {
    QueuePush(Constant(kLocVariableMode));
    PushVariable(name, kItemVariable);
    QueuePush({kLocOpcode, kItemCall, 2});
  }
  // The whole argument is consumed; Step then handles the comma or ')' as it would after an
  // operand.
  i_ = end;
  previous_ = Previous::kOperand;
  *handled = true;
  return {};
}

COMPILEFAULT ExpressionParser::ArrayArgument(const OPENCALL& call, const ARGUMENTDEMAND& demand, size_t end,
                                             bool* handled) {
  // An empty argument is left for the comma or parenthesis handlers to report.
  if (end == i_) return {};
  const TOKEN& token = (*tokens_)[i_];
  if (end != i_ + 1 || token.type != TokenType::kName) return WrongArgumentType(call);
  RESOLVEDNAME name = context_.Resolve(token.text);
  if (!IsArrayLike(name.what)) {
    if (name.what == NameClass::kUnknown) return Fault(NumberedMessage(2402, CutName(token.text).c_str()));
    return WrongArgumentType(call);
  }
  // A demanded count of dimensions of 0 accepts an array with any number of dimensions.
  if (demand.dimensions != 0 && context_.Dimensions(name) != demand.dimensions) return WrongArgumentType(call);
  if (name.what == NameClass::kArray) {
    context_.code.arrayFlags.Items<uint8_t>()[name.index] = 1;
    PushLoc(kLocArrayMode, name.index);
  } else {
    context_.NoteFormalUsed(name.index);
    PushLoc(kLocFormalMode, name.index);
  }
  i_ = end;
  previous_ = Previous::kOperand;
  *handled = true;
  return {};
}

COMPILEFAULT ExpressionParser::FunctionArgument(const OPENCALL& call, const ARGUMENTDEMAND& demand, size_t end,
                                                bool* handled) {
  if (end == i_) return {};
  const std::vector<TOKEN>& tokens = *tokens_;
  // A function is passed only as loc(name), exactly four tokens, with "loc" compared without
  // regard to case; the name's signature from PassableSignature must equal the demanded one.
  bool locForm = end == i_ + 4 && tokens[i_].type == TokenType::kName && EqualNoCase(tokens[i_].text, "loc") &&
                 tokens[i_ + 1].type == TokenType::kOpenParen && tokens[i_ + 2].type == TokenType::kName &&
                 tokens[i_ + 3].type == TokenType::kCloseParen;
  if (!locForm) return WrongArgumentType(call);
  RESOLVEDNAME name = context_.Resolve(tokens[i_ + 2].text);
  if (context_.PassableSignature(name) != demand.signature) return WrongArgumentType(call);
  if (name.what == NameClass::kFormalFunction) {
    context_.NoteFormalUsed(name.index);
    PushLoc(kLocFormalMode, name.index);
  } else {
    // Names other than formal functions and programs are queued in built-in mode, with no usage
    // note.
    PushLoc(name.what == NameClass::kProgram ? kLocProgramMode : kLocBuiltinMode, name.index);
  }
  i_ = end;
  previous_ = Previous::kOperand;
  *handled = true;
  return {};
}
