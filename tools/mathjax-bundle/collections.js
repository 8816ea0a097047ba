// Map and Set for QJSEngine. The engine's own look up a key by walking every entry, and MathJax
// keeps its macro, symbol and font tables in large maps, so one formula cost hundreds of
// milliseconds. These keep insertion order in arrays and find a key through an object used as a
// hash table: primitives by a typed text key, objects by a hidden number given on first use.
// Objects that cannot take one (frozen) and symbols are looked up by a walk, as before.
(function (global) {
  var nextObjectKey = 1;
  var hiddenKey = "__korvaneCollectionKey";
  var hole = {};

  function keyText(key) {
    switch (typeof key) {
      case "string": return "s" + key;
      // sameValueZero: -0 and 0 are one key, and NaN is a key like any other.
      case "number": return "n" + (key === 0 ? 0 : key);
      case "boolean": return key ? "t" : "f";
      case "undefined": return "u";
      case "object":
      case "function": {
        if (key === null) return "l";
        if (Object.prototype.hasOwnProperty.call(key, hiddenKey)) return "o" + key[hiddenKey];
        if (!Object.isExtensible(key)) return null;
        var number = nextObjectKey++;
        Object.defineProperty(key, hiddenKey, { value: number, enumerable: false, writable: false, configurable: false });
        return "o" + number;
      }
      default: return null;
    }
  }

  function same(a, b) { return a === b || (a !== a && b !== b); }

  // The slots of one collection: keys[i] and values[i], `hole` where an entry was deleted.
  function Table() { this.reset(); this.iterating = 0; }
  Table.prototype.reset = function () {
    this.keys = [];
    this.values = [];
    this.index = Object.create(null);
    this.walked = [];
    this.live = 0;
    this.generation = (this.generation || 0) + 1;
  };
  Table.prototype.find = function (key) {
    var text = keyText(key);
    if (text !== null) {
      var slot = this.index[text];
      return slot === undefined || slot < 0 ? -1 : slot;
    }
    for (var i = 0; i < this.walked.length; ++i)
      if (same(this.keys[this.walked[i]], key)) return this.walked[i];
    return -1;
  };
  Table.prototype.put = function (key, value) {
    var slot = this.find(key);
    if (slot >= 0) { this.values[slot] = value; return; }
    slot = this.keys.length;
    this.keys.push(key === 0 ? 0 : key);
    this.values.push(value);
    var text = keyText(key);
    if (text !== null) this.index[text] = slot;
    else this.walked.push(slot);
    ++this.live;
  };
  Table.prototype.remove = function (key) {
    var slot = this.find(key);
    if (slot < 0) return false;
    var text = keyText(key);
    if (text !== null) this.index[text] = -1;
    else this.walked.splice(this.walked.indexOf(slot), 1);
    this.keys[slot] = hole;
    this.values[slot] = hole;
    --this.live;
    if (this.iterating === 0 && this.keys.length > 64 && this.live * 2 < this.keys.length) this.compact();
    return true;
  };
  // Drops the holes; only while nothing iterates, since an iterator holds a slot number.
  Table.prototype.compact = function () {
    var keys = this.keys, values = this.values;
    this.reset();
    for (var i = 0; i < keys.length; ++i)
      if (keys[i] !== hole) this.put(keys[i], values[i]);
  };

  // kind: 0 keys, 1 values, 2 [key, value] pairs.
  function Iterator(table, kind) {
    this.table = table;
    this.kind = kind;
    this.slot = 0;
    this.generation = table.generation;
    this.open = true;
    ++table.iterating;
  }
  Iterator.prototype.close = function () {
    if (this.open) { this.open = false; --this.table.iterating; }
  };
  Iterator.prototype.next = function () {
    var table = this.table;
    if (this.open) {
      // After a clear, iteration goes on with what was added since.
      if (this.generation !== table.generation) { this.generation = table.generation; this.slot = 0; }
      while (this.slot < table.keys.length) {
        var slot = this.slot++;
        var key = table.keys[slot];
        if (key === hole) continue;
        var value = this.kind === 0 ? key : this.kind === 1 ? table.values[slot] : [key, table.values[slot]];
        return { value: value, done: false };
      }
      this.close();
    }
    return { value: undefined, done: true };
  };
  Iterator.prototype["return"] = function (value) {
    this.close();
    return { value: value, done: true };
  };
  Iterator.prototype[Symbol.iterator] = function () { return this; };

  function fill(collection, iterable, add) {
    if (iterable === undefined || iterable === null) return;
    if (Array.isArray(iterable)) {
      for (var i = 0; i < iterable.length; ++i) add.call(collection, iterable[i]);
      return;
    }
    var iterator = iterable[Symbol.iterator]();
    for (var step = iterator.next(); !step.done; step = iterator.next()) add.call(collection, step.value);
  }

  function define(prototype, name, value) {
    Object.defineProperty(prototype, name, { value: value, writable: true, configurable: true, enumerable: false });
  }

  function KeyedMap(iterable) {
    if (!(this instanceof KeyedMap)) throw new TypeError("Map must be called with new");
    define(this, "_table", new Table());
    fill(this, iterable, function (entry) { this.set(entry[0], entry[1]); });
  }
  define(KeyedMap.prototype, "get", function (key) {
    var slot = this._table.find(key);
    return slot < 0 ? undefined : this._table.values[slot];
  });
  define(KeyedMap.prototype, "set", function (key, value) { this._table.put(key, value); return this; });
  define(KeyedMap.prototype, "has", function (key) { return this._table.find(key) >= 0; });
  define(KeyedMap.prototype, "delete", function (key) { return this._table.remove(key); });
  define(KeyedMap.prototype, "clear", function () { this._table.reset(); });
  define(KeyedMap.prototype, "keys", function () { return new Iterator(this._table, 0); });
  define(KeyedMap.prototype, "values", function () { return new Iterator(this._table, 1); });
  define(KeyedMap.prototype, "entries", function () { return new Iterator(this._table, 2); });
  define(KeyedMap.prototype, "forEach", function (callback, thisArg) {
    var iterator = new Iterator(this._table, 2);
    for (var step = iterator.next(); !step.done; step = iterator.next())
      callback.call(thisArg, step.value[1], step.value[0], this);
  });
  define(KeyedMap.prototype, Symbol.iterator, KeyedMap.prototype.entries);
  Object.defineProperty(KeyedMap.prototype, "size", { get: function () { return this._table.live; }, configurable: true });

  function KeyedSet(iterable) {
    if (!(this instanceof KeyedSet)) throw new TypeError("Set must be called with new");
    define(this, "_table", new Table());
    fill(this, iterable, function (value) { this.add(value); });
  }
  define(KeyedSet.prototype, "add", function (value) { this._table.put(value, value); return this; });
  define(KeyedSet.prototype, "has", function (value) { return this._table.find(value) >= 0; });
  define(KeyedSet.prototype, "delete", function (value) { return this._table.remove(value); });
  define(KeyedSet.prototype, "clear", function () { this._table.reset(); });
  define(KeyedSet.prototype, "values", function () { return new Iterator(this._table, 0); });
  define(KeyedSet.prototype, "keys", KeyedSet.prototype.values);
  define(KeyedSet.prototype, "entries", function () {
    var iterator = new Iterator(this._table, 0);
    var pairs = Object.create(iterator);
    pairs.next = function () {
      var step = iterator.next();
      return step.done ? step : { value: [step.value, step.value], done: false };
    };
    pairs["return"] = function (value) { return iterator["return"](value); };
    return pairs;
  });
  define(KeyedSet.prototype, "forEach", function (callback, thisArg) {
    var iterator = new Iterator(this._table, 0);
    for (var step = iterator.next(); !step.done; step = iterator.next()) callback.call(thisArg, step.value, step.value, this);
  });
  define(KeyedSet.prototype, Symbol.iterator, KeyedSet.prototype.values);
  Object.defineProperty(KeyedSet.prototype, "size", { get: function () { return this._table.live; }, configurable: true });

  if (Symbol.toStringTag) {
    define(KeyedMap.prototype, Symbol.toStringTag, "Map");
    define(KeyedSet.prototype, Symbol.toStringTag, "Set");
  }
  global.Map = KeyedMap;
  global.Set = KeyedSet;
})(this);
