// Drives a running korvane-backend with the official web SDK through its emulator hooks, so the
// server is judged by a client whose protocol code is not ours. Every check runs even when an
// earlier one fails; the exit status is 1 when any failed.
//
// Environment: KORVANE_BACKEND_PORT, KORVANE_PROJECT, KORVANE_BUCKET, KORVANE_USER_EMAIL,
// KORVANE_USER_PASSWORD, KORVANE_USER_UID, KORVANE_CUSTOM_TOKEN, KORVANE_CUSTOM_UID.

import assert from 'node:assert/strict';

import { initializeApp } from 'firebase/app';
import {
  connectAuthEmulator,
  getAuth,
  signInWithCustomToken,
  signInWithEmailAndPassword,
  signOut,
} from 'firebase/auth';
import {
  Bytes,
  Timestamp,
  addDoc,
  average,
  collection,
  connectFirestoreEmulator,
  deleteDoc,
  deleteField,
  doc,
  documentId,
  getAggregate,
  getCount,
  getDoc,
  getDocs,
  getFirestore,
  limit,
  orderBy,
  query,
  runTransaction,
  serverTimestamp,
  setLogLevel,
  setDoc,
  startAfter,
  sum,
  updateDoc,
  where,
  writeBatch,
} from 'firebase/firestore/lite';
import { connectFunctionsEmulator, getFunctions, httpsCallable } from 'firebase/functions';
import {
  connectStorageEmulator,
  deleteObject,
  getBytes,
  getDownloadURL,
  getMetadata,
  getStorage,
  ref,
  uploadBytes,
  uploadBytesResumable,
  uploadString,
} from 'firebase/storage';

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
};

const port = Number(env('KORVANE_BACKEND_PORT'));
const projectId = env('KORVANE_PROJECT');
const host = '127.0.0.1';

const app = initializeApp({
  apiKey: 'conformance-api-key',
  projectId,
  storageBucket: env('KORVANE_BUCKET'),
  appId: '1:1:web:conformance',
});
const auth = getAuth(app);
connectAuthEmulator(auth, `http://${host}:${port}`, { disableWarnings: true });
const db = getFirestore(app);
// Refusals the checks expect would otherwise be logged as warnings.
setLogLevel('error');
connectFirestoreEmulator(db, host, port);
const functions = getFunctions(app, 'europe-west1');
connectFunctionsEmulator(functions, host, port);
const storage = getStorage(app);
connectStorageEmulator(storage, host, port);

let passed = 0;
const failures = [];

async function check(name, body) {
  try {
    await body();
    passed += 1;
    console.log(`ok - ${name}`);
  } catch (error) {
    failures.push(name);
    console.log(`not ok - ${name}\n  ${String(error?.stack ?? error).split('\n').join('\n  ')}`);
  }
}

// The promise's rejection code, or a failure when it resolves.
async function rejectionCode(promise) {
  try {
    await promise;
  } catch (error) {
    return error.code;
  }
  assert.fail('expected a refusal');
}

const run = `run-${Date.now()}`;
const col = (name) => collection(db, `${run}-${name}`);

// --- Identity ---

await check('a wrong password is refused', async () => {
  const code = await rejectionCode(signInWithEmailAndPassword(auth, env('KORVANE_USER_EMAIL'), 'not-the-password'));
  assert.ok(['auth/wrong-password', 'auth/invalid-credential'].includes(code), code);
});

await check('an unknown custom token is refused', async () => {
  assert.equal(await rejectionCode(signInWithCustomToken(auth, 'not.a.token')), 'auth/invalid-custom-token');
});

await check('documents need a signed-in user', async () => {
  assert.equal(auth.currentUser, null);
  const code = await rejectionCode(getDoc(doc(db, 'seeded/one')));
  assert.ok(['firestore/unauthenticated', 'firestore/permission-denied', 'unauthenticated'].includes(code), code);
});

await check('custom-token sign-in', async () => {
  const credential = await signInWithCustomToken(auth, env('KORVANE_CUSTOM_TOKEN'));
  assert.equal(credential.user.uid, env('KORVANE_CUSTOM_UID'));
  const token = await credential.user.getIdTokenResult();
  assert.equal(token.claims.sub, env('KORVANE_CUSTOM_UID'));
  assert.equal(token.claims.role, 'conformance');
  await signOut(auth);
});

await check('password sign-in', async () => {
  const credential = await signInWithEmailAndPassword(auth, env('KORVANE_USER_EMAIL'), env('KORVANE_USER_PASSWORD'));
  assert.equal(credential.user.uid, env('KORVANE_USER_UID'));
  assert.equal(credential.user.email, env('KORVANE_USER_EMAIL'));
  assert.equal(credential.user.displayName, 'Conformance User');
  assert.ok(credential.user.refreshToken.length > 0);
});

await check('token refresh', async () => {
  const before = await auth.currentUser.getIdTokenResult();
  const refreshed = await auth.currentUser.getIdTokenResult(true);
  assert.equal(refreshed.claims.sub, env('KORVANE_USER_UID'));
  assert.ok(Date.parse(refreshed.expirationTime) >= Date.parse(before.expirationTime));
  // The refreshed token is accepted by the other services.
  const seeded = await getDoc(doc(db, 'seeded/one'));
  assert.equal(seeded.get('title'), 'from the seed');
});

// --- Documents ---

const everyType = () => ({
  nothing: null,
  yes: true,
  no: false,
  integer: 42,
  negative: -9007199254740991,
  double: 1.5,
  tiny: 5e-324,
  negativeZero: -0,
  notANumber: NaN,
  infinite: Infinity,
  text: 'héllo 😀 \u0000 "quoted"',
  empty: '',
  bytes: Bytes.fromUint8Array(new Uint8Array([0, 1, 2, 250, 255])),
  timestamp: new Timestamp(1700000000, 123456000),
  beforeEpoch: new Timestamp(-1, 999999000),
  reference: doc(db, 'seeded/one'),
  array: [1, 'two', { three: [3] }, { four: 4 }, null],
  emptyArray: [],
  map: { nested: { deeper: ['x'] }, 'with.dot': 1, 'with space': 2 },
  emptyMap: {},
});

await check('documents with every value type round-trip', async () => {
  const ref = doc(col('types'), 'all');
  await setDoc(ref, everyType());
  const snapshot = await getDoc(ref);
  assert.ok(snapshot.exists());
  const data = snapshot.data();
  const expected = everyType();
  for (const key of Object.keys(expected)) {
    const got = data[key];
    const want = expected[key];
    if (want instanceof Bytes) assert.ok(want.isEqual(got), key);
    else if (want instanceof Timestamp) assert.ok(want.isEqual(got), `${key}: ${got}`);
    else if (key === 'reference') assert.equal(got.path, want.path);
    else if (Number.isNaN(want)) assert.ok(Number.isNaN(got), key);
    else assert.deepStrictEqual(got, want, key);
  }
  assert.equal(Object.is(data.negativeZero, -0), true, 'negative zero keeps its sign');
  assert.deepEqual(Object.keys(data).sort(), Object.keys(expected).sort());
});

await check('merge, update, field deletion and server timestamps', async () => {
  const ref = doc(col('edits'), 'one');
  await setDoc(ref, { a: 1, b: { c: 2, d: 3 }, gone: true });
  await setDoc(ref, { b: { e: 4 } }, { merge: true });
  await updateDoc(ref, { 'b.c': 20, gone: deleteField(), at: serverTimestamp() });
  const data = (await getDoc(ref)).data();
  assert.deepEqual({ ...data, at: undefined }, { a: 1, b: { c: 20, d: 3, e: 4 }, at: undefined });
  assert.ok(data.at instanceof Timestamp);
  assert.ok(Math.abs(data.at.toMillis() - Date.now()) < 60_000);
});

await check('a document the server lacks reads as missing, and updating it fails', async () => {
  const ref = doc(col('edits'), 'missing');
  assert.equal((await getDoc(ref)).exists(), false);
  assert.equal(await rejectionCode(updateDoc(ref, { a: 1 })), 'not-found');
});

await check('add and delete', async () => {
  const added = await addDoc(col('added'), { n: 1 });
  assert.equal((await getDoc(added)).get('n'), 1);
  await deleteDoc(added);
  assert.equal((await getDoc(added)).exists(), false);
});

await check('queries: filters, ordering, limits, cursors', async () => {
  const c = col('query');
  for (let i = 0; i < 10; i += 1)
    await setDoc(doc(c, `d${i}`), { n: i, even: i % 2 === 0, tags: [`t${i % 3}`], name: `name-${9 - i}` });
  const evens = await getDocs(query(c, where('even', '==', true), orderBy('n', 'desc')));
  assert.deepEqual(evens.docs.map((d) => d.get('n')), [8, 6, 4, 2, 0]);
  const ranged = await getDocs(query(c, where('n', '>=', 3), where('n', '<', 7), orderBy('n'), limit(3)));
  assert.deepEqual(ranged.docs.map((d) => d.id), ['d3', 'd4', 'd5']);
  const page = await getDocs(query(c, orderBy('name'), startAfter('name-5'), limit(2)));
  assert.deepEqual(page.docs.map((d) => d.get('name')), ['name-6', 'name-7']);
  const tagged = await getDocs(query(c, where('tags', 'array-contains', 't1')));
  assert.deepEqual(tagged.docs.map((d) => d.id).sort(), ['d1', 'd4', 'd7']);
  const some = await getDocs(query(c, where('n', 'in', [1, 5, 42])));
  assert.deepEqual(some.docs.map((d) => d.id), ['d1', 'd5']);
  const byID = await getDocs(query(c, where(documentId(), '>', 'd7')));
  assert.deepEqual(byID.docs.map((d) => d.id), ['d8', 'd9']);
});

await check('counts and aggregations', async () => {
  const c = col('query');
  assert.equal((await getCount(c)).data().count, 10);
  assert.equal((await getCount(query(c, where('even', '==', false)))).data().count, 5);
  const totals = await getAggregate(c, { total: sum('n'), mean: average('n') });
  assert.equal(totals.data().total, 45);
  assert.equal(totals.data().mean, 4.5);
});

await check('batches commit all or nothing', async () => {
  const c = col('batch');
  await setDoc(doc(c, 'keep'), { v: 0 });
  await setDoc(doc(c, 'drop'), { v: 0 });
  const batch = writeBatch(db);
  batch.set(doc(c, 'new'), { v: 1 });
  batch.update(doc(c, 'keep'), { v: 2 });
  batch.delete(doc(c, 'drop'));
  await batch.commit();
  assert.deepEqual((await getDocs(query(c, orderBy(documentId())))).docs.map((d) => [d.id, d.get('v')]), [
    ['keep', 2],
    ['new', 1],
  ]);
  // An update of a missing document fails the whole batch.
  const failing = writeBatch(db);
  failing.set(doc(c, 'other'), { v: 3 });
  failing.update(doc(c, 'absent'), { v: 4 });
  assert.equal(await rejectionCode(failing.commit()), 'not-found');
  assert.equal((await getDoc(doc(c, 'other'))).exists(), false);
});

await check('transactions read, verify and write', async () => {
  const c = col('transaction');
  const counter = doc(c, 'counter');
  await setDoc(counter, { n: 1 });
  const result = await runTransaction(db, async (transaction) => {
    const current = await transaction.get(counter);
    const absent = await transaction.get(doc(c, 'absent'));
    assert.equal(absent.exists(), false);
    transaction.update(counter, { n: current.get('n') + 1 });
    transaction.set(doc(c, 'log'), { last: current.get('n') });
    return current.get('n');
  });
  assert.equal(result, 1);
  assert.equal((await getDoc(counter)).get('n'), 2);
  assert.equal((await getDoc(doc(c, 'log'))).get('last'), 1);
  // A read-only transaction verifies what it read.
  const seen = await runTransaction(db, async (transaction) => (await transaction.get(counter)).get('n'));
  assert.equal(seen, 2);
});

await check('a transaction whose read changed meanwhile is retried', async () => {
  const counter = doc(col('transaction'), 'contended');
  await setDoc(counter, { n: 0 });
  let attempts = 0;
  await runTransaction(db, async (transaction) => {
    attempts += 1;
    const current = await transaction.get(counter);
    // Another writer changes the document between this attempt's read and its commit, once.
    if (attempts === 1) await setDoc(counter, { n: 100 });
    transaction.update(counter, { n: current.get('n') + 1 });
  });
  assert.equal(attempts, 2);
  assert.equal((await getDoc(counter)).get('n'), 101);
});

// --- Callables ---

await check('callables', async () => {
  const result = await httpsCallable(functions, 'listPublicLoginTenants')();
  assert.deepEqual(result.data, { tenants: [{ id: 'conformance-tenant', name: 'Conformance' }] });
  const code = await rejectionCode(httpsCallable(functions, 'noSuchFunction')({ a: 1 }));
  assert.equal(code, 'functions/not-found');
});

// --- Storage ---

const bytesOf = (size) => Uint8Array.from({ length: size }, (_, i) => (i * 31 + 7) % 256);

await check('storage: upload, metadata, download, download address, delete', async () => {
  const object = ref(storage, `${run}/folder/file one.bin`);
  const contents = bytesOf(3000);
  // No custom metadata: the server keeps none, and refuses it rather than dropping it.
  const uploaded = await uploadBytes(object, contents, { contentType: 'application/x-conformance' });
  assert.equal(uploaded.metadata.size, contents.length);
  assert.equal(uploaded.metadata.contentType, 'application/x-conformance');
  const metadata = await getMetadata(object);
  assert.equal(metadata.fullPath, `${run}/folder/file one.bin`);
  assert.equal(metadata.size, contents.length);
  assert.equal(metadata.contentType, 'application/x-conformance');
  assert.deepEqual(new Uint8Array(await getBytes(object)), contents);
  const address = await getDownloadURL(object);
  const fetched = await fetch(address);
  assert.equal(fetched.status, 200);
  assert.deepEqual(new Uint8Array(await fetched.arrayBuffer()), contents);
  await deleteObject(object);
  assert.equal(await rejectionCode(getBytes(object)), 'storage/object-not-found');
});

await check('storage: text and resumable uploads', async () => {
  const text = ref(storage, `${run}/note.txt`);
  await uploadString(text, 'plain text ✓', 'raw', { contentType: 'text/plain' });
  assert.equal(new TextDecoder().decode(await getBytes(text)), 'plain text ✓');
  const large = ref(storage, `${run}/large.bin`);
  // Past the SDK's threshold for one request: it sends the object in chunks.
  const contents = bytesOf(600 * 1024);
  const task = uploadBytesResumable(large, contents, { contentType: 'application/octet-stream' });
  let progressEvents = 0;
  task.on('state_changed', () => {
    progressEvents += 1;
  });
  const done = await task;
  assert.equal(done.metadata.size, contents.length);
  assert.ok(progressEvents >= 1);
  assert.deepEqual(new Uint8Array(await getBytes(large)), contents);
});

await check('storage needs a signed-in user', async () => {
  const object = ref(storage, `${run}/note.txt`);
  await signOut(auth);
  const code = await rejectionCode(getBytes(object));
  assert.ok(['storage/unauthenticated', 'storage/unauthorized'].includes(code), code);
});

console.log(`conformance: ${passed} checks passed, ${failures.length} failed${failures.length ? `: ${failures.join('; ')}` : ''}`);
process.exit(failures.length === 0 ? 0 : 1);
