// Another device of the same pupil, on the official web SDK: unticks one node of the course the
// way the web application writes it, by its field path in the account document.
//
// Environment: KORVANE_BACKEND_PORT, KORVANE_PROJECT, KORVANE_TENANT_ID, KORVANE_USER_EMAIL,
// KORVANE_USER_PASSWORD, KORVANE_USER_UID, KORVANE_TREE_KEY, KORVANE_NODE.

import { initializeApp } from 'firebase/app';
import { connectAuthEmulator, getAuth, signInWithEmailAndPassword } from 'firebase/auth';
import { FieldPath, connectFirestoreEmulator, doc, getFirestore, setLogLevel, updateDoc } from 'firebase/firestore/lite';

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
};

const port = Number(env('KORVANE_BACKEND_PORT'));
const app = initializeApp({ apiKey: 'second-device', projectId: env('KORVANE_PROJECT'), appId: '1:1:web:second-device' });
const auth = getAuth(app);
auth.tenantId = env('KORVANE_TENANT_ID');
connectAuthEmulator(auth, `http://127.0.0.1:${port}`, { disableWarnings: true });
const db = getFirestore(app);
setLogLevel('error');
connectFirestoreEmulator(db, '127.0.0.1', port);

await signInWithEmailAndPassword(auth, env('KORVANE_USER_EMAIL'), env('KORVANE_USER_PASSWORD'));
await updateDoc(doc(db, 'accounts', env('KORVANE_USER_UID')),
  new FieldPath('elearningProgress', env('KORVANE_TREE_KEY'), env('KORVANE_NODE')), { nodeState: 'unlocked' });
console.log('ok');
process.exit(0);
