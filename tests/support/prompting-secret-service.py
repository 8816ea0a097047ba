#!/usr/bin/python3
# A Secret Service that asks: it owns org.freedesktop.secrets on the session bus like a keyring daemon
# of a new account, with no collection yet, and every call that needs the person (making the default
# collection, unlocking) goes through a prompt whose answer is scripted. Each prompt shown is one line
# in the log, so a test counts the questions a program asked.
#   prompting-secret-service.py --log FILE [--answer dismiss|accept]
# It prints "ready" once it owns the name and runs until the bus goes.
import argparse
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

SERVICE = "org.freedesktop.Secret.Service"
COLLECTION = "org.freedesktop.Secret.Collection"
ITEM = "org.freedesktop.Secret.Item"
SESSION = "org.freedesktop.Secret.Session"
PROMPT = "org.freedesktop.Secret.Prompt"
PROPERTIES = "org.freedesktop.DBus.Properties"
ROOT = "/org/freedesktop/secrets"
NO_OBJECT = dbus.ObjectPath("/")


class NotSupported(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.NotSupported"


class NoSuchObject(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.Secret.Error.NoSuchObject"


class Exported(dbus.service.Object):
    """An object with read-only properties, as libsecret's proxies read them."""

    interface = ""

    def properties(self):
        return {}

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties()[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface and interface != self.interface:
            return dbus.Dictionary({}, signature="sv")
        return dbus.Dictionary(self.properties(), signature="sv")

    @dbus.service.method(PROPERTIES, in_signature="ssv")
    def Set(self, interface, name, value):
        pass

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


class Session(dbus.service.Object):
    @dbus.service.method(SESSION)
    def Close(self):
        self.remove_from_connection()


class Item(Exported):
    interface = ITEM

    def __init__(self, keyring, path, collection, label, attributes, secret):
        super().__init__(keyring.bus, path)
        self.keyring = keyring
        self.path = dbus.ObjectPath(path)
        self.collection = collection
        self.label = label
        self.attributes = attributes
        self.secret = secret

    def properties(self):
        return {
            "Locked": dbus.Boolean(self.collection.locked),
            "Attributes": dbus.Dictionary(self.attributes, signature="ss"),
            "Label": dbus.String(self.label),
            "Created": dbus.UInt64(0),
            "Modified": dbus.UInt64(0),
        }

    def secret_struct(self, session):
        return dbus.Struct((dbus.ObjectPath(session), dbus.ByteArray(b""), dbus.ByteArray(self.secret),
                            dbus.String("application/octet-stream")), signature="oayays")

    @dbus.service.method(ITEM, in_signature="o", out_signature="(oayays)")
    def GetSecret(self, session):
        return self.secret_struct(session)

    @dbus.service.method(ITEM, in_signature="(oayays)")
    def SetSecret(self, secret):
        self.secret = bytes(secret[2])

    @dbus.service.method(ITEM, out_signature="o")
    def Delete(self):
        self.collection.items.remove(self)
        self.remove_from_connection()
        return NO_OBJECT


class Collection(Exported):
    interface = COLLECTION

    def __init__(self, keyring, path, label):
        super().__init__(keyring.bus, path)
        self.keyring = keyring
        self.path = dbus.ObjectPath(path)
        self.label = label
        self.locked = False
        self.items = []

    def properties(self):
        return {
            "Items": dbus.Array([item.path for item in self.items], signature="o"),
            "Label": dbus.String(self.label),
            "Locked": dbus.Boolean(self.locked),
            "Created": dbus.UInt64(0),
            "Modified": dbus.UInt64(0),
        }

    def matching(self, attributes):
        return [item for item in self.items if all(item.attributes.get(k) == v for k, v in attributes.items())]

    @dbus.service.method(COLLECTION, in_signature="a{ss}", out_signature="ao")
    def SearchItems(self, attributes):
        return dbus.Array([item.path for item in self.matching(attributes)], signature="o")

    @dbus.service.method(COLLECTION, in_signature="a{sv}(oayays)b", out_signature="oo")
    def CreateItem(self, properties, secret, replace):
        attributes = {str(k): str(v) for k, v in properties.get(ITEM + ".Attributes", {}).items()}
        label = str(properties.get(ITEM + ".Label", ""))
        data = bytes(secret[2])
        if replace:
            for item in self.matching(attributes):
                item.label, item.secret = label, data
                return item.path, NO_OBJECT
        item = Item(self.keyring, "%s/%d" % (self.path, self.keyring.next_number()), self, label, attributes, data)
        self.items.append(item)
        return item.path, NO_OBJECT

    @dbus.service.method(COLLECTION, out_signature="o")
    def Delete(self):
        return NO_OBJECT


class Aliases(dbus.service.FallbackObject):
    """The collections under their alias paths, where libsecret writes ("aliases/default")."""

    def __init__(self, keyring):
        super().__init__(keyring.bus, ROOT + "/aliases")
        self.keyring = keyring

    def target(self, rel_path):
        collection = self.keyring.aliases.get(rel_path.lstrip("/"))
        if collection is None:
            raise NoSuchObject("no such alias")
        return collection

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v", rel_path_keyword="rel_path")
    def Get(self, interface, name, rel_path):
        return self.target(rel_path).properties()[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}", rel_path_keyword="rel_path")
    def GetAll(self, interface, rel_path):
        return dbus.Dictionary(self.target(rel_path).properties(), signature="sv")

    @dbus.service.method(COLLECTION, in_signature="a{ss}", out_signature="ao", rel_path_keyword="rel_path")
    def SearchItems(self, attributes, rel_path):
        return self.target(rel_path).SearchItems(attributes)

    @dbus.service.method(COLLECTION, in_signature="a{sv}(oayays)b", out_signature="oo", rel_path_keyword="rel_path")
    def CreateItem(self, properties, secret, replace, rel_path):
        return self.target(rel_path).CreateItem(properties, secret, replace)


class Prompt(dbus.service.Object):
    def __init__(self, keyring, path, kind, accepted, refused):
        super().__init__(keyring.bus, path)
        self.keyring = keyring
        self.path = dbus.ObjectPath(path)
        self.kind = kind
        self.accepted = accepted
        # What a dismissed prompt completes with: libsecret checks its type even then.
        self.refused = refused

    @dbus.service.method(PROMPT, in_signature="s")
    def Prompt(self, window):
        self.keyring.record("prompt " + self.kind)
        dismissed = self.keyring.answer != "accept"
        result = self.refused if dismissed else self.accepted()

        def answer():
            self.Completed(dbus.Boolean(dismissed), result)
            self.remove_from_connection()
            return False

        GLib.idle_add(answer)

    @dbus.service.method(PROMPT)
    def Dismiss(self):
        self.Completed(dbus.Boolean(True), self.refused)

    @dbus.service.signal(PROMPT, signature="bv")
    def Completed(self, dismissed, result):
        pass


class Keyring(Exported):
    interface = SERVICE

    def __init__(self, bus, log, answer):
        super().__init__(bus, ROOT)
        self.bus = bus
        self.log = log
        self.answer = answer
        self.number = 0
        self.collections = []
        self.aliases = {}

    def next_number(self):
        self.number += 1
        return self.number

    def record(self, line):
        with open(self.log, "a") as log:
            log.write(line + "\n")

    def properties(self):
        return {"Collections": dbus.Array([c.path for c in self.collections], signature="o")}

    def all_items(self):
        return [item for collection in self.collections for item in collection.items]

    @dbus.service.method(SERVICE, in_signature="sv", out_signature="vo")
    def OpenSession(self, algorithm, argument):
        if algorithm != "plain":
            raise NotSupported("only plain sessions")
        path = "%s/session/%d" % (ROOT, self.next_number())
        Session(self.bus, path)
        return dbus.String("", variant_level=1), dbus.ObjectPath(path)

    @dbus.service.method(SERVICE, in_signature="a{sv}s", out_signature="oo")
    def CreateCollection(self, properties, alias):
        label = str(properties.get(COLLECTION + ".Label", "Default keyring"))

        def create():
            collection = Collection(self, "%s/collection/c%d" % (ROOT, self.next_number()), label)
            self.collections.append(collection)
            if alias:
                self.aliases[str(alias)] = collection
            return dbus.ObjectPath(collection.path)

        prompt = Prompt(self, "%s/prompt/p%d" % (ROOT, self.next_number()), "create-collection", create, NO_OBJECT)
        return NO_OBJECT, prompt.path

    @dbus.service.method(SERVICE, in_signature="a{ss}", out_signature="aoao")
    def SearchItems(self, attributes):
        unlocked, locked = [], []
        for collection in self.collections:
            for item in collection.matching(attributes):
                (locked if collection.locked else unlocked).append(item.path)
        return dbus.Array(unlocked, signature="o"), dbus.Array(locked, signature="o")

    @dbus.service.method(SERVICE, in_signature="ao", out_signature="aoo")
    def Unlock(self, objects):
        targets = [c for c in self.collections if c.path in objects and c.locked]
        if not targets:
            return dbus.Array(objects, signature="o"), NO_OBJECT

        def unlock():
            for collection in targets:
                collection.locked = False
            return dbus.Array([c.path for c in targets], signature="o")

        prompt = Prompt(self, "%s/prompt/p%d" % (ROOT, self.next_number()), "unlock", unlock,
                        dbus.Array([], signature="o"))
        return dbus.Array([], signature="o"), prompt.path

    @dbus.service.method(SERVICE, in_signature="ao", out_signature="aoo")
    def Lock(self, objects):
        return dbus.Array(objects, signature="o"), NO_OBJECT

    @dbus.service.method(SERVICE, in_signature="aoo", out_signature="a{o(oayays)}")
    def GetSecrets(self, items, session):
        found = {item.path: item.secret_struct(session) for item in self.all_items() if item.path in items}
        return dbus.Dictionary(found, signature="o(oayays)")

    @dbus.service.method(SERVICE, in_signature="s", out_signature="o")
    def ReadAlias(self, name):
        collection = self.aliases.get(str(name))
        return collection.path if collection else NO_OBJECT

    @dbus.service.method(SERVICE, in_signature="so")
    def SetAlias(self, name, collection):
        for candidate in self.collections:
            if candidate.path == collection:
                self.aliases[str(name)] = candidate


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--answer", choices=("dismiss", "accept"), default="dismiss")
    options = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    bus.set_exit_on_disconnect(True)
    keyring = Keyring(bus, options.log, options.answer)
    Aliases(keyring)
    name = dbus.service.BusName("org.freedesktop.secrets", bus, do_not_queue=True)
    open(options.log, "a").close()
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    sys.exit(main())
