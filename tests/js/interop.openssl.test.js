'use strict';
// Interoperability with the `openssl` command: signatures (DER there, raw r||s here), the
// bare-scalar PKCS#8 of short invites, and the wrapping-key chain of sealed messages
// (ECDH, HKDF, AES-KW) computed step by step by OpenSSL's own tools.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const nodeCrypto = require('node:crypto');
const { execFileSync } = require('node:child_process');
const { P, makeOwner } = require('./interop/net.js');

const SPKI_P256 = Buffer.from('3059301306072a8648ce3d020106082a8648ce3d030107034200', 'hex');

let dir, owner;
test.before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'msw-openssl-'));
  owner = await makeOwner('Owner');
});
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));

function openssl(args, input) {
  return execFileSync('openssl', args, { cwd: dir, input, stdio: ['pipe', 'pipe', 'pipe'] });
}

function file(name, data) {
  fs.writeFileSync(path.join(dir, name), data);
  return name;
}

// Raw r||s (64 bytes) to an ASN.1 DER ECDSA-Sig-Value and back.
function derInt(b) {
  let i = 0;
  while (i < b.length - 1 && b[i] === 0) i++;
  let v = b.subarray(i);
  if (v[0] & 0x80) v = Buffer.concat([Buffer.from([0]), v]);
  return Buffer.concat([Buffer.from([0x02, v.length]), v]);
}
function rawToDer(raw) {
  const body = Buffer.concat([derInt(raw.subarray(0, 32)), derInt(raw.subarray(32))]);
  return Buffer.concat([Buffer.from([0x30, body.length]), body]);
}
function derToRaw(der) {
  assert.equal(der[0], 0x30);
  let at = 2;
  const parts = [];
  for (let k = 0; k < 2; k++) {
    assert.equal(der[at], 0x02);
    const len = der[at + 1];
    let v = der.subarray(at + 2, at + 2 + len);
    while (v.length > 32 && v[0] === 0) v = v.subarray(1);
    parts.push(Buffer.concat([Buffer.alloc(32 - v.length), v]));
    at += 2 + len;
  }
  return Buffer.concat(parts);
}

function pubPem(rawB64) {
  const der = Buffer.concat([SPKI_P256, Buffer.from(rawB64, 'base64')]);
  return '-----BEGIN PUBLIC KEY-----\n' + der.toString('base64').replace(/(.{64})/g, '$1\n') + '\n-----END PUBLIC KEY-----\n';
}

function privPem(pkcs8B64) {
  return '-----BEGIN PRIVATE KEY-----\n' + pkcs8B64.replace(/(.{64})/g, '$1\n') + '\n-----END PRIVATE KEY-----\n';
}

test('a signature made here verifies with openssl over the canonical bytes', async () => {
  const data = ['msw-ann', '0123456789abcdef', 1793233993890, 'hello ✓ {"a":1}'];
  const sig = Buffer.from(await P.sign(owner.keys.sigPriv, data), 'base64');
  file('pub.pem', pubPem(owner.pub));
  file('data.bin', P.canon(data));
  file('sig.der', rawToDer(sig));
  const out = openssl(['dgst', '-sha256', '-verify', 'pub.pem', '-signature', 'sig.der', 'data.bin']).toString();
  assert.match(out, /Verified OK/);
  file('data.bin', P.canon([...data.slice(0, 3), 'hello']));
  assert.throws(() => openssl(['dgst', '-sha256', '-verify', 'pub.pem', '-signature', 'sig.der', 'data.bin']));
});

test('a key and signature made by openssl work here', async () => {
  openssl(['genpkey', '-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-256', '-out', 'key.pem']);
  const pkcs8 = openssl(['pkcs8', '-topk8', '-nocrypt', '-in', 'key.pem', '-outform', 'DER']).toString('base64');
  const spki = openssl(['pkey', '-in', 'key.pem', '-pubout', '-outform', 'DER']);
  const pub = spki.subarray(spki.length - 65).toString('base64');
  assert.equal(spki.subarray(0, SPKI_P256.length).toString('hex'), SPKI_P256.toString('hex'));

  const data = ['msw-removed', 3, ['0'.repeat(32)]];
  file('data.bin', P.canon(data));
  const der = openssl(['dgst', '-sha256', '-sign', 'key.pem', 'data.bin']);
  const sig = derToRaw(der).toString('base64');
  assert.equal(await P.verify(pub, data, sig), true);
  assert.equal(await P.verify(pub, ['msw-removed', 4, ['0'.repeat(32)]], sig), false);
  // The openssl-made PKCS#8 signs here, and the result verifies there.
  const mine = await P.sign(pkcs8, data);
  file('pub2.pem', pubPem(pub));
  file('sig2.der', rawToDer(Buffer.from(mine, 'base64')));
  assert.match(openssl(['dgst', '-sha256', '-verify', 'pub2.pem', '-signature', 'sig2.der', 'data.bin']).toString(), /Verified OK/);
  assert.equal(await P.idOf(pub), nodeCrypto.createHash('sha256').update(Buffer.from(pub, 'base64')).digest('hex').slice(0, 32));
});

test('openssl reads the bare-scalar invite key of a short code and finds the same public key', async () => {
  const inv = await P.readShortInvite(await P.makeShortInvite(owner.keys.sigPriv, 1), owner.cert);
  file('invite.der', Buffer.from(inv.k, 'base64'));
  const spki = openssl(['pkey', '-inform', 'DER', '-in', 'invite.der', '-pubout', '-outform', 'DER']);
  assert.equal(spki.subarray(spki.length - 65).toString('base64'), inv.g.ik);
});

// ECDH, HKDF-SHA-256 (32 zero bytes of salt, "msw-wrap-v1") and AES-KW by openssl's tools.
function opensslWrapKey(myPrivB64, peerPubB64) {
  file('my.pem', privPem(myPrivB64));
  file('peer.pem', pubPem(peerPubB64));
  const shared = openssl(['pkeyutl', '-derive', '-inkey', 'my.pem', '-peerkey', 'peer.pem']);
  const out = openssl(['kdf', '-keylen', '32', '-kdfopt', 'digest:SHA256', '-kdfopt', 'hexkey:' + shared.toString('hex'),
    '-kdfopt', 'hexsalt:' + '00'.repeat(32), '-kdfopt', 'info:msw-wrap-v1', 'HKDF']).toString();
  return out.trim().replace(/:/g, '').toLowerCase();
}

test('a message sealed here opens with openssl doing the key agreement and unwrapping', async () => {
  const them = await P.generateKeys();
  const theirId = await P.idOf(them.sigPub);
  const box = P.createBox(owner.info.id, owner.keys.ecdhPriv);
  const payload = { k: 'msg', text: 'to openssl ✓' };
  const sealed = await box.seal(payload, [{ id: theirId, ecdh: them.ecdhPub }]);

  const kek = opensslWrapKey(them.ecdhPriv, owner.keys.ecdhPub);
  const msgKey = openssl(['enc', '-d', '-id-aes256-wrap', '-K', kek, '-iv', 'A6A6A6A6A6A6A6A6'], Buffer.from(sealed.keys[theirId], 'base64'));
  assert.equal(msgKey.length, 32);
  const ct = Buffer.from(sealed.ct, 'base64');
  const decipher = nodeCrypto.createDecipheriv('aes-256-gcm', msgKey, Buffer.from(sealed.iv, 'base64'));
  decipher.setAAD(Buffer.from('msw-v1|' + owner.info.id));
  decipher.setAuthTag(ct.subarray(ct.length - 16));
  const plain = Buffer.concat([decipher.update(ct.subarray(0, ct.length - 16)), decipher.final()]);
  assert.deepEqual(JSON.parse(plain.toString('utf8')), payload);
});

test('a message sealed with openssl tools opens here', async () => {
  const sender = await P.generateKeys();
  const senderId = await P.idOf(sender.sigPub);
  const msgKey = nodeCrypto.randomBytes(32);
  const iv = nodeCrypto.randomBytes(12);
  const cipher = nodeCrypto.createCipheriv('aes-256-gcm', msgKey, iv);
  cipher.setAAD(Buffer.from('msw-v1|' + senderId));
  const ct = Buffer.concat([cipher.update(JSON.stringify(['from', 'openssl', 1])), cipher.final(), cipher.getAuthTag()]);
  const kek = opensslWrapKey(sender.ecdhPriv, owner.keys.ecdhPub);
  const wrapped = openssl(['enc', '-id-aes256-wrap', '-K', kek, '-iv', 'A6A6A6A6A6A6A6A6'], msgKey);
  assert.equal(wrapped.toString('base64').length, P.WRAPPED);

  const box = P.createBox(owner.info.id, owner.keys.ecdhPriv);
  const env = { from: senderId, key: wrapped.toString('base64'), iv: iv.toString('base64'), ct: ct.toString('base64') };
  assert.deepEqual(await box.open(env, sender.ecdhPub), ['from', 'openssl', 1]);
  assert.equal(await box.open({ ...env, from: owner.info.id }, sender.ecdhPub), null);
});
