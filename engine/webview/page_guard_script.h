#pragma once

// Runs first in every document of an untrusted page, before any of the page's scripts. Qt WebEngine lets
// a page write the clipboard with the copy and cut commands during a click however the profile is set,
// and opens whatever window.open is given (a script address runs with the page as its opener): here the
// two commands do nothing and window.open opens web addresses only. Everything the replacements use is
// taken before the page runs, so a page that changes the built-ins cannot steer them, and the
// replacements cannot be changed back.
inline constexpr char pageGuardScript[] = R"js((function () {
  'use strict';
  var apply = Reflect.apply;
  var text = String;
  var toLowerCase = String.prototype.toLowerCase;
  var slice = String.prototype.slice;
  var WebAddress = URL;
  var hrefOf = Object.getOwnPropertyDescriptor(URL.prototype, 'href').get;
  var execCommand = Document.prototype.execCommand;
  var open = window.open;
  function fixed(target, name, value) {
    Object.defineProperty(target, name, {value: value, writable: false, configurable: false, enumerable: true});
  }
  fixed(Document.prototype, 'execCommand', function (command) {
    var name = apply(toLowerCase, text(command), []);
    if (name === 'copy' || name === 'cut') return false;
    return apply(execCommand, this, arguments);
  });
  fixed(window, 'open', function (address) {
    if (address === undefined || text(address) === '') return null; // a blank window
    var href;
    try {
      href = apply(hrefOf, new WebAddress(text(address), document.baseURI), []);
    } catch (e) {
      return null;
    }
    if (apply(slice, href, [0, 7]) !== 'http://' && apply(slice, href, [0, 8]) !== 'https://') return null;
    var args = [href];
    for (var i = 1; i < arguments.length; ++i) args[i] = arguments[i];
    return apply(open, this, args);
  });
})();)js";
